// The page's only way into the native half. The native shell injects
// window.__QUENLORY__ at document start; every call and event goes through it.
import { errorText } from './dialog.js'

function transport() {
  const bridge = globalThis.__QUENLORY__
  if (!bridge) throw new Error('native bridge unavailable')
  return bridge
}

// Calls a command. Resolves with its JSON result; rejects with the error text (a string).
export function invoke(name, args = {}) {
  try {
    return transport().invoke(name, args)
  } catch (error) {
    return Promise.reject(errorText(error))
  }
}

// Subscribes to a native event. Resolves with the function that ends the subscription;
// the handler receives { event, payload }.
export function listen(event, handler) {
  try {
    return Promise.resolve(transport().listen(event, handler))
  } catch (error) {
    return Promise.reject(errorText(error))
  }
}

class Store {
  constructor(path) {
    this.path = path
  }

  async get(key) {
    const answer = await invoke('plugin:store|get', { path: this.path, key })
    return answer.exists ? answer.value : undefined
  }

  set(key, value) {
    return invoke('plugin:store|set', { path: this.path, key, value: value ?? null })
  }

  save() {
    return invoke('plugin:store|save', { path: this.path })
  }
}

// The settings store of one file name; every load of a name reaches the same store.
export async function loadStore(path) {
  await invoke('plugin:store|load', { path })
  return new Store(path)
}

// Native dialogs. Each resolves with the chosen path, or null when cancelled.
// open: { directory, filters: [{ name, extensions }], defaultPath, title }
export function openDialog(options = {}) {
  return invoke('plugin:dialog|open', { options })
}

// save: { filters, defaultPath, title }
export function saveDialog(options = {}) {
  return invoke('plugin:dialog|save', { options })
}

export function isPermissionGranted() {
  return invoke('plugin:notification|is_permission_granted')
}

export function requestPermission() {
  return invoke('plugin:notification|request_permission')
}

export function sendNotification({ title, body }) {
  return invoke('plugin:notification|notify', { title, body })
}
