// The dashboard's range, its events and the rules that reload them. This is module state:
// it is made once when the page's script loads and outlives every Dashboard component, so
// a range chosen before a switch to the preview is still there after the switch back.
import { computed, ref, watch } from 'vue'
import { invoke } from './native.js'
import { currentView, dbPath, eventsVersion, selectedDate } from './state.js'
import { computeRangeStats, rangeBounds } from './statistics.js'

export const rangeMode = ref('today')
export const rangeStart = ref(selectedDate.value)
export const rangeEnd = ref(selectedDate.value)
export const customStart = ref(selectedDate.value)
export const customEnd = ref(selectedDate.value)
export const startCalendarOpen = ref(false)
export const endCalendarOpen = ref(false)
export const rangeEvents = ref([])
export const averageBasis = ref('natural')

export const rangeStats = computed(() =>
  computeRangeStats(rangeEvents.value, rangeStart.value, rangeEnd.value, averageBasis.value),
)

// Loads are not sequenced: each stores its answer when it arrives. A refused call keeps the
// previous list and is not shown to the user.
export function loadRangeEvents() {
  if (!dbPath.value) return Promise.resolve()
  return invoke('get_events_range', { startDate: rangeStart.value, endDate: rangeEnd.value }).then(
    (events) => {
      rangeEvents.value = events
    },
    () => {},
  )
}

function applyRangeMode() {
  const { start, end } = rangeBounds(rangeMode.value, selectedDate.value, customStart.value, customEnd.value)
  rangeStart.value = start
  rangeEnd.value = end
  loadRangeEvents()
}

// The day shown and the mode decide the range in every view.
watch([rangeMode, selectedDate], applyRangeMode, { immediate: true })

watch([customStart, customEnd], () => {
  if (rangeMode.value !== 'custom') return
  rangeStart.value = customStart.value
  rangeEnd.value = customEnd.value
  loadRangeEvents()
})

// A reload of the day's events (an event saved or deleted) counts only while the
// statistics are on view; the switch back to them reloads in any case.
watch(eventsVersion, () => {
  if (currentView.value === 'dashboard') loadRangeEvents()
})

watch(currentView, (view) => {
  if (view === 'dashboard') loadRangeEvents()
})
