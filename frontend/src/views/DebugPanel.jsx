// The Debug tab beside the terminal: the Run view, the call stack, the variables, the
// watch expressions and the breakpoints, side by side.
import { Breakpoints } from './Breakpoints.jsx';
import { CallStack } from './CallStack.jsx';
import { RunView } from './RunView.jsx';
import { Variables } from './Variables.jsx';
import { Watch } from './Watch.jsx';

export function DebugPanel({ debug, height, openAt }) {
  return (
    <div className="debug-panel" style={{ height }}>
      <RunView debug={debug} />
      <CallStack debug={debug} />
      <Variables debug={debug} />
      <Watch debug={debug} />
      <Breakpoints debug={debug} openAt={openAt} />
    </div>
  );
}
