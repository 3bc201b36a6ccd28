#pragma once

// The page's side of the channel, injected by the host before any of the page's own
// scripts run. The page's bridge module is its only user.
//
//   page -> back end: __ketrilTransport.send(JSON text of {id, op, args})
//   back end -> page: __ketrilDeliver([item, ...], paced), which returns nothing once the
//                     page has taken the batch, or a promise that settles when the page is
//                     ready for the next one: after the page's last slice of a long batch,
//                     and, when `paced` (output floods) or not told, after a frame; items are
//       {"k":"e","n":name,"d":[values]}            an event
//       {"k":"r","id":N,"ok":true[,"v":value]}     a call resolved (no "v": no value)
//       {"k":"r","id":N,"ok":false,"err":text}     a call rejected
//
// Batches that arrive before the page has set its receiver are held and handed over
// when it does. The "ketrilReady" message tells the host the channel exists.

#include <string_view>

namespace ketril {

inline constexpr std::string_view kPageDeliverFunction = "__ketrilDeliver";

inline constexpr std::string_view kPageChannelScript = R"JS((() => {
  if (window.__ketrilTransport) return;
  const handlers = window.webkit.messageHandlers;
  const held = [];
  let receiver = null;
  // Settles once the page has had a frame to draw (or after a short wait when no frame
  // comes, as in a hidden window), which paces the host's next batch during a flood.
  const nextFrame = () => new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => { clearTimeout(timer); resolve(); });
  });
  // The receiver returns nothing when it has handled the whole batch, or a promise that
  // settles once it has handled the last of it in later slices. Only a flooding batch
  // (or one from a host that does not say) waits for a frame besides.
  window.__ketrilDeliver = (batch, paced) => {
    if (!receiver) {
      held.push(batch);
      return undefined;
    }
    const handled = receiver(batch);
    if (paced === false) return handled;
    return handled ? handled.then(nextFrame) : nextFrame();
  };
  Object.defineProperty(window, '__ketrilTransport', {
    value: Object.freeze({
      send(text) { handlers.ketril.postMessage(String(text)); },
      setReceiver(fn) {
        receiver = fn;
        while (held.length) fn(held.shift());
      },
    }),
  });
  handlers.ketrilReady.postMessage('');
})();)JS";

}  // namespace ketril
