// The main window's start: the stored settings, the day's loaders, then the two native
// subscriptions. Each step waits for the one before; the first failure ends the sequence
// silently, and then neither subscription is made.
import { onScopeDispose } from 'vue'
import { invoke, listen, loadStore } from './native.js'
import {
  captureInterval,
  dbPath,
  isConfigured,
  isPaused,
  layoutReady,
  loadEvents,
  loadReminders,
  loadTags,
  loadTimeline,
  pathsRead,
  retainDays,
  savePath,
  theme,
  timelineZoom,
} from './state.js'
import { applyTheme } from './theme.js'
import { quietly } from './quietly.js'

// The main layout waits for the start to load the day, so that it is drawn once with the day
// in it; a start that takes longer (a journal another program holds locked) shows it anyway.
export const layoutWaitMs = 1000

// A stored value counts only when set (not missing, null, false, 0 or empty) and of the
// kind the page writes; a hand-edited value of another kind keeps the page's default.
const isTextSet = (value) => typeof value === 'string' && value !== ''
const isNumberSet = (value) => typeof value === 'number' && Number.isFinite(value) && value !== 0

async function startWithStoredSettings() {
  let store, storedSavePath, storedDbPath
  try {
    store = await loadStore('config.json')
    storedSavePath = await store.get('savePath')
    storedDbPath = await store.get('dbPath')
  } finally {
    // A store that cannot be read leaves the first-run screen, as an empty one does.
    pathsRead.value = true
  }
  if (!isTextSet(storedSavePath) || !isTextSet(storedDbPath)) return

  savePath.value = storedSavePath
  dbPath.value = storedDbPath
  isConfigured.value = true
  await invoke('update_db_path', { path: dbPath.value })

  const storedRetainDays = await store.get('retainDays')
  if (isNumberSet(storedRetainDays)) retainDays.value = storedRetainDays
  const storedInterval = await store.get('captureInterval')
  if (isNumberSet(storedInterval)) captureInterval.value = Math.max(storedInterval, 60)
  const storedZoom = await store.get('timelineZoom')
  if (isNumberSet(storedZoom)) timelineZoom.value = storedZoom
  const storedTheme = await store.get('theme')
  if (isTextSet(storedTheme)) theme.value = storedTheme
  applyTheme(theme.value)

  await invoke('update_interval', { seconds: captureInterval.value })
  isPaused.value = await invoke('get_pause_state')

  await loadTimeline(true)
  await loadTags()
  await loadEvents()
  await loadReminders()
}

// Runs the start; the subscriptions end with the scope that started it, also one that is
// only made after the scope has ended.
export function useStartUp() {
  let ended = false
  const releases = []

  async function subscribe(event, handler) {
    const release = await listen(event, handler)
    if (ended) release()
    else releases.push(release)
  }

  async function start() {
    const layoutWait = setTimeout(() => (layoutReady.value = true), layoutWaitMs)
    try {
      await startWithStoredSettings()
      await subscribe('pause-state-changed', ({ payload }) => {
        isPaused.value = payload
      })
      await subscribe('refresh-timeline', () => quietly(() => loadTimeline(false)))
    } catch {
      // nothing is shown; the clock and the outside-press handlers keep working
    } finally {
      clearTimeout(layoutWait)
      layoutReady.value = true
    }
  }

  onScopeDispose(() => {
    ended = true
    for (const release of releases.splice(0)) quietly(release)
  })
  return start()
}
