// Entry point: the bundled icon font, the stylesheet and the code editor, then the root view,
// mounted once into #root for the life of the window.
import '@fortawesome/fontawesome-free/css/fontawesome.min.css';
import '@fortawesome/fontawesome-free/css/solid.min.css';
import './styles.css';
import './monaco.js';
import { createRoot } from 'react-dom/client';
import { Root } from './views/Root.jsx';

createRoot(document.getElementById('root')).render(<Root />);
