// The page's shared state, the logical-day helpers, the journal loaders and the toast.
// Every component imports what it needs from here; nothing here renders or persists.
import { computed, ref } from 'vue'
import { invoke } from './native.js'

// A logical day starts at 03:00 local time and lasts one day of minutes.
export const dayStartOffset = 180
export const minutesPerDay = 1440
export const defaultTagColor = '#007AFF'

const pad2 = (n) => String(n).padStart(2, '0')

// Date text "YYYY-MM-DD" of the local calendar date of a date-time.
export function formatDate(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`
}

// The logical day holding an instant: the calendar date of the instant 180 minutes earlier.
export function logicalToday(instant = new Date()) {
  return formatDate(new Date(instant.getTime() - dayStartOffset * 60000))
}

// 12:00:00 local time on the given date text.
export function parseDateNoon(text) {
  const [year, month, day] = String(text).split('-').map(Number)
  return new Date(year, month - 1, day, 12, 0, 0)
}

// Logical minute of a local clock reading: 03:00 is 0, 02:59 of the next date is 1439.
export function logicalMinuteOf(date = new Date()) {
  let minute = date.getHours() * 60 + date.getMinutes()
  if (minute < dayStartOffset) minute += minutesPerDay
  return minute - dayStartOffset
}

// "HH:MM" of a logical minute; fractions are cut off.
export function minuteToTime(minute) {
  const t = (((minute + dayStartOffset) % minutesPerDay) + minutesPerDay) % minutesPerDay
  return `${pad2(Math.floor(t / 60))}:${pad2(Math.floor(t % 60))}`
}

// Logical minute of "HH:MM" (anything after a second colon is ignored).
export function timeToMinute(text) {
  const [hoursText, minutesText] = String(text).split(':')
  const hours = Number.parseInt(hoursText, 10)
  const minutes = Number.parseInt(minutesText, 10)
  return hours * 60 + minutes + (hours < 3 ? minutesPerDay : 0) - dayStartOffset
}

// "HH:MM" length from start to end, wrapping past the day's end.
export function durationText(start, end) {
  let d = end - start
  if (d < 0) d += minutesPerDay
  return `${pad2(Math.floor(d / 60))}:${pad2(Math.floor(d % 60))}`
}

// "45m" or "2h 5m".
export function formatDuration(minutes) {
  const h = Math.floor(minutes / 60)
  const m = Math.floor(minutes % 60)
  return h === 0 ? `${m}m` : `${h}h ${m}m`
}

// Shared state, one instance for the page.
export const isConfigured = ref(false)
export const savePath = ref('')
export const dbPath = ref('')
export const retainDays = ref(30)
export const captureInterval = ref(60)
export const timelineZoom = ref(1.5)
export const theme = ref('system')
export const isPaused = ref(false)
export const selectedDate = ref(logicalToday())
export const currentMinute = ref(-1)
export const currentView = ref('dashboard')
export const imageViewerOpen = ref(false)
export const previewImage = ref('')
export const previewShot = ref(null)
// The path of the shot whose image is being read for the preview, or null.
export const previewLoadingPath = ref(null)
export const pinnedShot = ref(null)
export const tagList = ref([])
export const dayEvents = ref([])
export const dayReminders = ref([])
export const timelineItems = ref([])
export const eventsVersion = ref(0)
export const toastState = ref({ message: '', type: 'success', visible: false })

// Tags.
export const mainTagList = computed(() => tagList.value.filter((tag) => tag.parent_id === null))

export function subTagsOf(id) {
  return tagList.value.filter((tag) => tag.parent_id === id)
}

function findTag(id) {
  if (id === null || id === undefined) return undefined
  return tagList.value.find((tag) => tag.id === id)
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
  eventsVersion.value += 1
}

export async function loadReminders() {
  const reminders = await invoke('get_reminders', { date: selectedDate.value })
  dayReminders.value = reminders
}

// Toast. Each call starts its own 3,000 ms timer; the first timer to run hides whatever
// toast is then on view.
export const toastDurationMs = 3000

export function showToast(message, type = 'success') {
  toastState.value = { message, type, visible: true }
  setTimeout(() => {
    toastState.value = { ...toastState.value, visible: false }
  }, toastDurationMs)
}
