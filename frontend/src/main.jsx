// Entry point: the bundled icon font and the stylesheet, then the root view, mounted
// once into #root for the life of the window. The code editor loads on its own once
// the page is up.
import '@fortawesome/fontawesome-free/css/fontawesome.min.css';
import '@fortawesome/fontawesome-free/css/solid.min.css';
import './styles.css';
import { createRoot } from 'react-dom/client';
import { Root } from './views/Root.jsx';

createRoot(document.getElementById('root')).render(<Root />);
