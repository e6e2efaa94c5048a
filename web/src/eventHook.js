import { getCurrentScope, onScopeDispose } from 'vue'

/**
 * A signal for something that happened, without state of its own: trigger() calls every
 * listener at once, in the order they were added. A listener added inside an effect scope (a
 * component's setup, a state factory) is removed with that scope; on() also returns its
 * removal for listeners added outside one.
 * @template {unknown[]} [A=[]]
 */
export function createEventHook() {
  /** @type {Set<(...args: A) => void>} */
  const listeners = new Set()
  /** @param {(...args: A) => void} listener */
  function on(listener) {
    listeners.add(listener)
    const off = () => listeners.delete(listener)
    if (getCurrentScope()) onScopeDispose(off)
    return off
  }
  /** @param {A} args */
  function trigger(...args) {
    // A listener that removes itself or another one does not disturb this round.
    for (const listener of [...listeners]) listener(...args)
  }
  return { on, trigger }
}
