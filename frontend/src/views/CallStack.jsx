// The call stack of a stopped program: each thread (isolate) with the frames read so
// far; a click on a frame moves to it, a click on a thread reads its frames.
export function CallStack({ debug }) {
  const { threads, frames, frameId, stoppedThread, actions } = debug;
  return (
    <section className="debug-section" aria-label="Call Stack">
      <h3>Call Stack</h3>
      {debug.status !== 'stopped' && <p className="debug-empty">Not stopped.</p>}
      {debug.status === 'stopped' &&
        threads.map((thread) => (
          <div key={thread.id} className="debug-thread">
            <div className="debug-item debug-thread-name" onClick={() => actions.selectThread(thread.id)}>
              {thread.name}
              {thread.id === stoppedThread && debug.stopReason && <span className="debug-dim"> paused on {debug.stopReason}</span>}
            </div>
            {(frames[thread.id] ?? []).map((frame) => (
              <div
                key={frame.id}
                role="button"
                className={frame.id === frameId ? 'debug-item debug-frame selected' : 'debug-item debug-frame'}
                onClick={() => actions.selectFrame(frame)}
                title={frame.source?.path ?? ''}
              >
                <span>{frame.name}</span>
                <span className="debug-dim">
                  {frame.source?.name ?? ''}:{frame.line}
                </span>
              </div>
            ))}
          </div>
        ))}
    </section>
  );
}
