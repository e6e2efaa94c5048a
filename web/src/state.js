// The page's shared state, the journal loaders and the toast. Every component imports what it
// needs from here; nothing here renders or persists.
import { computed, effectScope, ref, toRaw } from 'vue'
import { invoke } from './native.js'
import { defaultTagColor, logicalToday } from './days.js'
import { imageUrlPrefix, withLogicalMinutes } from './timeline.js'
import { startQuietly } from './startQuietly.js'
import { createEventHook } from './eventHook.js'

export {
  dayStartOffset,
  defaultTagColor,
  durationText,
  formatDate,
  formatDuration,
  logicalMinuteOf,
  logicalToday,
  minutesPerDay,
  minuteToTime,
  parseDateNoon,
  timeToMinute,
} from './days.js'

// The starting value of every piece of shared state, made anew for each use.
const initialValues = () => ({
  isConfigured: false,
  // the stored paths have been read (or could not be): nothing is drawn before
  pathsRead: false,
  savePath: '',
  dbPath: '',
  retainDays: 30,
  captureInterval: 60,
  timelineZoom: 1.5,
  theme: 'system',
  isPaused: false,
  selectedDate: logicalToday(),
  currentMinute: -1,
  currentView: 'dashboard',
  imageViewerOpen: false,
  previewImage: '',
  previewShot: null,
  pinnedShot: null,
  tagList: [],
  dayEvents: [],
  dayReminders: [],
  timelineItems: [],
  // a load has asked to centre the timeline on the present minute (a timeline drawn later
  // centres it when it is drawn)
  scrollToNowAsked: false,
  editorOpen: false,
  editingEvent: { id: 0, date: '', start_minute: 0, end_minute: 0, main_tag_id: 0, sub_tag_id: null, content: '' },
  toastState: { message: '', type: 'success', visible: false },
})

/**
 * A ref for each value.
 * @template {Record<string, unknown>} T
 * @param {T} values
 * @returns {{ [K in keyof T]: import('vue').Ref<T[K]> }}
 */
function refsOf(values) {
  return /** @type {any} */ (Object.fromEntries(Object.entries(values).map(([name, value]) => [name, ref(value)])))
}

// One instance of the shared state with the effect scope its computed values live in.
// reset() puts every value back to its start (for tests) and drops the pending toast timers.
export function createPageState() {
  const scope = effectScope(true)
  const refs = scope.run(() => {
    const values = refsOf(initialValues())
    const mainTagList = computed(() => values.tagList.value.filter((tag) => tag.parent_id === null))
    // Tags by id and sub-tags by parent, built once per tag list: the name and colour of a tag
    // are looked up for every event block, tooltip and statistics row, and a walk of the
    // reactive list for each lookup froze the page with thousands of tags.
    const tagsById = computed(() => new Map(values.tagList.value.map((tag) => [tag.id, tag])))
    const subTagsByParent = computed(() => {
      const byParent = new Map()
      for (const tag of values.tagList.value) {
        if (tag.parent_id === null || tag.parent_id === undefined) continue
        const subs = byParent.get(tag.parent_id)
        if (subs) subs.push(tag)
        else byParent.set(tag.parent_id, [tag])
      }
      return byParent
    })
    return { ...values, mainTagList, tagsById, subTagsByParent }
  })
  const toastTimers = new Set()
  function reset() {
    for (const [name, value] of Object.entries(initialValues())) refs[name].value = value
    for (const timer of toastTimers) clearTimeout(timer)
    toastTimers.clear()
  }
  return { ...refs, toastTimers, scope, reset }
}

export const pageState = createPageState()

export const {
  isConfigured,
  pathsRead,
  savePath,
  dbPath,
  retainDays,
  captureInterval,
  timelineZoom,
  theme,
  isPaused,
  selectedDate,
  currentMinute,
  currentView,
  imageViewerOpen,
  previewImage,
  previewShot,
  pinnedShot,
  tagList,
  dayEvents,
  dayReminders,
  timelineItems,
  scrollToNowAsked,
  editorOpen,
  editingEvent,
  toastState,
  mainTagList,
  tagsById,
  subTagsByParent,
} = pageState

// What happened, for whoever listens: the day's events were loaded; a load asks the timeline
// to centre the present minute; the day on view was cleared for another one.
export const eventsLoaded = createEventHook()
export const scrollToNowRequested = createEventHook()
export const dayCleared = createEventHook()

// Tags.
// In the order of `tagList`; a fresh array each time.
export function subTagsOf(id) {
  return [...(subTagsByParent.value.get(id) ?? [])]
}

function findTag(id) {
  if (id === null || id === undefined) return undefined
  return tagsById.value.get(id)
}

export function tagColorOf(id) {
  return findTag(id)?.color || defaultTagColor
}

export function tagNameOf(id) {
  return findTag(id)?.name || ''
}

// Reminders. Open means not done; an open one is overdue on a day before the logical
// today, or on the logical today once its minute has passed (not during its own minute).
export function isReminderOverdue(reminder) {
  if (reminder.is_completed) return false
  const today = logicalToday()
  if (selectedDate.value < today) return true
  return selectedDate.value === today && reminder.minute < currentMinute.value
}

// Loaders. A failed command assigns nothing and its rejection reaches the caller.
export async function loadTags() {
  const tags = await invoke('get_tags')
  tagList.value = tags
}

export async function loadEvents() {
  const events = await invoke('get_events', { date: selectedDate.value })
  dayEvents.value = events
  eventsLoaded.trigger()
}

export async function loadReminders() {
  const reminders = await invoke('get_reminders', { date: selectedDate.value })
  dayReminders.value = reminders
}

// The day's shots; with scrollToNow the timeline then centres the present minute.
export async function loadTimeline(scrollToNow = false) {
  if (!savePath.value) return
  const items = await invoke('get_timeline', { date: selectedDate.value, baseDir: savePath.value })
  timelineItems.value = withLogicalMinutes(items, toRaw(timelineItems.value))
  if (!scrollToNow) return
  scrollToNowAsked.value = true
  scrollToNowRequested.trigger()
}

// Shows a shot in the preview, unless it is on view already.
export async function loadPreview(item) {
  if (!item) return
  if (previewShot.value?.path === item.path && previewImage.value) return
  previewShot.value = item
  let base64
  try {
    base64 = await invoke('get_image_base64', { path: item.path })
  } catch {
    // The shot went away meanwhile: the previous image stays on view.
    base64 = null
  }
  // An answer for a shot that is no longer previewed (another hover, another day) is stale.
  if (base64 !== null && previewShot.value?.path === item.path) previewImage.value = imageUrlPrefix + base64
}

// Empties everything shown of the day on view before another day is loaded.
export function clearDay() {
  previewShot.value = null
  pinnedShot.value = null
  previewImage.value = ''
  dayCleared.trigger()
  dayEvents.value = []
  dayReminders.value = []
  timelineItems.value = []
}

// Toast. Each call starts its own 3,000 ms timer; the first timer to run hides whatever
// toast is then on view.
export const toastDurationMs = 3000

export function showToast(message, type = 'success') {
  toastState.value = { message, type, visible: true }
  const timer = setTimeout(() => {
    pageState.toastTimers.delete(timer)
    toastState.value = { ...toastState.value, visible: false }
  }, toastDurationMs)
  pageState.toastTimers.add(timer)
}

// Loads the day on view anew: shots (centred on the present minute), events and reminders,
// all at once; a failed load keeps what its list holds.
export function reloadDay() {
  startQuietly(() => loadTimeline(true))
  startQuietly(loadEvents)
  startQuietly(loadReminders)
}
