#pragma once

// Injected into every page load at document start: window.__QUENLORY__ with the call and
// event functions the page's native module wraps.
inline constexpr const char* PAGE_BRIDGE_SCRIPT = R"JS(
(() => {
  if (window.__QUENLORY__ || !window.webkit || !window.webkit.messageHandlers.quenlory) return
  const channel = window.webkit.messageHandlers.quenlory
  const listeners = new Map()
  let nextListenerId = 1

  function base64OfBytes(bytes) {
    let text = ''
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000))
    return btoa(text)
  }

  function invoke(cmd, args) {
    let message
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer
          ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength)
        message = JSON.stringify({ cmd: String(cmd), bytes: base64OfBytes(bytes) })
      } else {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })
      }
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error))
    }
    return channel.postMessage(message).then((answer) => {
      const { ok, value } = JSON.parse(answer)
      if (ok) return value
      throw value
    })
  }

  function listen(event, handler) {
    const id = nextListenerId++
    if (!listeners.has(event)) listeners.set(event, new Map())
    listeners.get(event).set(id, handler)
    return () => { const group = listeners.get(event); if (group) group.delete(id) }
  }

  function emit(event, payload) {
    const group = listeners.get(event)
    if (!group) return
    for (const [id, handler] of [...group]) {
      try { handler({ event, id, payload }) } catch (error) { console.error(error) }
    }
  }

  Object.defineProperty(window, '__QUENLORY__', {
    value: Object.freeze({ invoke, listen, emit }),
    writable: false, configurable: false, enumerable: false,
  })
})()
)JS";
