// The status line at the foot of the window: the problem counts of the language servers
// ("2 errors, 1 warning"; a click shows the Problems view), what their analysis is doing
// ("Analyzing...", "Dart analysis unavailable"), a Restart link for a server that was
// given up, and the servers' messages and questions as small notices above it; what
// `children` holds sits at its right end.
export function StatusLine({ language, onShowProblems, children }) {
  return (
    <div className="status-line" role="status">
      <button type="button" className="status-problems" onClick={onShowProblems}>
        {language.countsText}
      </button>
      {language.analysis.map((entry) => (
        <span key={entry.language} className="status-analysis" title={entry.detail || undefined}>
          {entry.text}
          {entry.state === 'failed' && (
            <button type="button" className="status-restart" onClick={() => language.restart(entry.language)}>
              Restart
            </button>
          )}
        </span>
      ))}
      {children && <span className="status-end">{children}</span>}
    </div>
  );
}

const NOTICE_KIND = { 1: 'notice-error', 2: 'notice-warning' };

// A server's message (dismissed with its close button) or question (answered with one
// of its actions; closing it answers nothing).
export function LanguageNotices({ notices, answer }) {
  if (notices.length === 0) return null;
  return (
    <div className="language-notices">
      {notices.map((notice) => (
        <div key={notice.id} className={`language-notice ${NOTICE_KIND[notice.type] ?? ''}`} role="alert">
          <span className="notice-text">{notice.text}</span>
          {notice.actions.map((action, index) => (
            <button key={index} type="button" onClick={() => answer(notice.id, action)}>
              {action.title}
            </button>
          ))}
          <button type="button" className="notice-close" title="Close" onClick={() => answer(notice.id, null)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
