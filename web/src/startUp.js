// The main window's start: the stored settings, the day's loaders, then the two native
// subscriptions. Each step waits for the one before. A failed step is shown in the error
// toast and does not keep the settings that do not need the journal (theme, interval, pause
// state) from taking effect; the refresh button then tries the failed steps again.
import { onScopeDispose } from 'vue'
import { invoke, listen, loadStore } from './native.js'
import {
  captureInterval,
  dbPath,
  isConfigured,
  isPaused,
  loadEvents,
  loadReminders,
  loadTags,
  loadTimeline,
  pathsRead,
  reloadDay,
  retainDays,
  savePath,
  showToast,
  theme,
  timelineZoom,
} from './state.js'
import { applyTheme } from './theme.js'
import { errorText } from './dialog.js'
import { startQuietly } from './startQuietly.js'

export const startFailedPrefix = '启动失败: '

// A stored value counts only when set (not missing, null, false, 0 or empty) and of the
// kind the page writes; a hand-edited value of another kind keeps the page's default.
const isTextSet = (value) => typeof value === 'string' && value !== ''
const isNumberSet = (value) => typeof value === 'number' && Number.isFinite(value) && value !== 0

// The start's steps that failed and that the refresh button tries again, or none.
let failedSteps = null

// Runs the steps in order. The first failure is shown; after a failed journal step the steps
// that need the journal are not tried. Returns the steps that did not succeed.
async function runSteps(steps) {
  const failed = []
  let journalFailed = false
  for (const step of steps) {
    if (journalFailed && step.needsJournal) {
      failed.push(step)
      continue
    }
    try {
      await step.run()
    } catch (error) {
      if (failed.length === 0) showToast(startFailedPrefix + errorText(error), 'error')
      failed.push(step)
      if (step.opensJournal) journalFailed = true
    }
  }
  return failed
}

// The native steps of the start, in their order; the day's lists follow them. Those marked
// retried are tried again by the refresh button, which reloads the lists itself.
const nativeSteps = () => [
  { retried: true, opensJournal: true, run: () => invoke('update_db_path', { path: dbPath.value }) },
  { retried: true, run: () => invoke('update_interval', { seconds: captureInterval.value }) },
  { retried: true, run: async () => (isPaused.value = await invoke('get_pause_state')) },
  { run: () => loadTimeline(true) },
  { retried: true, needsJournal: true, run: loadTags },
  { needsJournal: true, run: loadEvents },
  { needsJournal: true, run: loadReminders },
]

function keepFailed(failed) {
  const retried = failed.filter((step) => step.retried)
  failedSteps = retried.length > 0 ? retried : null
}

// Reads the stored settings; true when both paths are stored and the main layout is on view.
async function readStoredSettings() {
  try {
    const store = await loadStore('config.json')
    const storedSavePath = await store.get('savePath')
    const storedDbPath = await store.get('dbPath')
    if (!isTextSet(storedSavePath) || !isTextSet(storedDbPath)) return false
    // The rest is read before the layout shows, so that its first frame is in the stored
    // palette and a journal that cannot be opened keeps nothing of it from the program.
    const storedRetainDays = await store.get('retainDays')
    const storedInterval = await store.get('captureInterval')
    const storedZoom = await store.get('timelineZoom')
    const storedTheme = await store.get('theme')
    savePath.value = storedSavePath
    dbPath.value = storedDbPath
    if (isNumberSet(storedRetainDays)) retainDays.value = storedRetainDays
    if (isNumberSet(storedInterval)) captureInterval.value = Math.max(storedInterval, 60)
    if (isNumberSet(storedZoom)) timelineZoom.value = storedZoom
    if (isTextSet(storedTheme)) theme.value = storedTheme
    applyTheme(theme.value)
    isConfigured.value = true
    return true
  } finally {
    // Nothing is drawn before this; a store that cannot be read leaves the first-run screen.
    pathsRead.value = true
  }
}

// Resolves once the view drawn so far is on the screen: opening the journal holds the
// program's window for as long as another program keeps the journal locked, so the layout is
// shown first. A frame waits for the window to take the one before, so a few frames are
// enough for the first to have reached the screen.
function afterPaint() {
  if (typeof requestAnimationFrame !== 'function') return Promise.resolve()
  return new Promise((resolve) => {
    let frames = 4
    const next = () => (--frames > 0 ? requestAnimationFrame(next) : setTimeout(resolve, 0))
    requestAnimationFrame(next)
  })
}

async function startWithStoredSettings() {
  if (!(await readStoredSettings())) return
  await afterPaint()
  keepFailed(await runSteps(nativeSteps()))
}

// The refresh button: first whatever of the start did not succeed, then the day anew.
export async function refreshDay() {
  if (failedSteps) keepFailed(await runSteps(failedSteps))
  reloadDay()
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
    try {
      await startWithStoredSettings()
    } catch {
      // the settings store could not be read: the first-run screen stays
    }
    try {
      await subscribe('pause-state-changed', ({ payload }) => {
        isPaused.value = payload
      })
      await subscribe('refresh-timeline', () => startQuietly(() => loadTimeline(false)))
    } catch {
      // nothing follows the native events; the clock and the outside-press handlers keep working
    }
  }

  onScopeDispose(() => {
    ended = true
    failedSteps = null
    for (const release of releases.splice(0)) startQuietly(release)
  })
  return start()
}
