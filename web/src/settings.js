// The two sequences that write "config.json": the first-run setup's start button and the
// save after every change in the settings dialog. Each step waits for the one before; the
// first failing step ends the sequence without a word, keeping what was already done.
import { invoke, loadStore } from './native.js'
import {
  captureInterval,
  dbPath,
  isConfigured,
  loadEvents,
  loadTags,
  retainDays,
  savePath,
  theme,
} from './state.js'
import { applyTheme } from './theme.js'

export const settingsFile = 'config.json'

async function untilFirstFailure(steps) {
  try {
    await steps()
  } catch {
    // nothing is shown; the user may simply try again
  }
}

// Hands the two chosen paths and the interval on view to the system and opens the main
// layout. It reads no pause state, loads no timeline or reminders and applies no theme.
export function finishSetup() {
  return untilFirstFailure(async () => {
    if (savePath.value === '' || dbPath.value === '') return
    const store = await loadStore(settingsFile)
    await store.set('savePath', savePath.value)
    await store.set('dbPath', dbPath.value)
    await store.save()
    await invoke('update_db_path', { path: dbPath.value })
    isConfigured.value = true
    // The engine starts at its own default; the page shows the interval it holds.
    await invoke('update_interval', { seconds: captureInterval.value })
    await loadTags()
    await loadEvents()
  })
}

// The settings dialog takes any theme it does not know for "system".
function dialogTheme(value) {
  return value === 'light' || value === 'dark' ? value : 'system'
}

// Writes all five keys from the page state as it stands when each key is reached, then
// puts the paths, the interval and the theme into effect.
export function saveSettings() {
  return untilFirstFailure(async () => {
    const store = await loadStore(settingsFile)
    await store.set('savePath', savePath.value)
    await store.set('dbPath', dbPath.value)
    await store.set('retainDays', retainDays.value)
    await store.set('captureInterval', captureInterval.value)
    await store.set('theme', theme.value)
    await store.save()
    await invoke('update_db_path', { path: dbPath.value })
    await invoke('update_interval', { seconds: captureInterval.value })
    applyTheme(dialogTheme(theme.value))
  })
}
