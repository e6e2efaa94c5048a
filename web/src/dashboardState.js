// The dashboard's range, its events and the rules that reload them. The page keeps one
// instance for its whole life: it outlives every Dashboard component, so a range chosen
// before a switch to the preview is still there after the switch back.
import { computed, effectScope, ref, watch } from 'vue'
import { invoke } from './native.js'
import { currentView, dbPath, eventsLoaded, selectedDate } from './state.js'
import { computeRangeStats, rangeBounds } from './statistics.js'

// The starting values; the range and the custom dates start on the day shown.
const initialValues = (day) => ({
  rangeMode: 'today',
  rangeStart: day,
  rangeEnd: day,
  customStart: day,
  customEnd: day,
  startCalendarOpen: false,
  endCalendarOpen: false,
  rangeEvents: /** @type {any[]} */ ([]),
  averageBasis: 'natural',
})

// One instance of the dashboard's state. Its computed values and reload rules live in its own
// effect scope, started at once; reset() stops them, puts every value back to its start on the
// day then shown and starts them anew (for tests).
export function createDashboardState() {
  const start = initialValues(selectedDate.value)
  /** @type {{ [K in keyof typeof start]: import('vue').Ref<(typeof start)[K]> }} */
  const values = /** @type {any} */ (Object.fromEntries(Object.keys(start).map((name) => [name, ref(start[name])])))
  const { rangeMode, rangeStart, rangeEnd, customStart, customEnd, rangeEvents, averageBasis } = values

  const rangeStats = computed(() =>
    computeRangeStats(rangeEvents.value, rangeStart.value, rangeEnd.value, averageBasis.value),
  )

  // Loads are not sequenced: each stores its answer when it arrives. A refused call keeps
  // the previous list and is not shown to the user.
  function loadRangeEvents() {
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

  function startRules() {
    const scope = effectScope(true)
    scope.run(() => {
      // The day shown and the mode decide the range in every view.
      watch([rangeMode, selectedDate], applyRangeMode, { immediate: true })

      watch([customStart, customEnd], () => {
        if (rangeMode.value !== 'custom') return
        rangeStart.value = customStart.value
        rangeEnd.value = customEnd.value
        loadRangeEvents()
      })

      // A load of the day's events (an event saved or deleted, another day) counts only
      // while the statistics are on view; the switch back to them reloads in any case.
      eventsLoaded.on(() => {
        if (currentView.value === 'dashboard') loadRangeEvents()
      })

      watch(currentView, (view) => {
        if (view === 'dashboard') loadRangeEvents()
      })
    })
    return scope
  }

  let rules = startRules()
  function reset() {
    rules.stop()
    for (const [name, value] of Object.entries(initialValues(selectedDate.value))) values[name].value = value
    rules = startRules()
  }
  return { ...values, rangeStats, loadRangeEvents, reset }
}

export const dashboardState = createDashboardState()

export const {
  rangeMode,
  rangeStart,
  rangeEnd,
  customStart,
  customEnd,
  startCalendarOpen,
  endCalendarOpen,
  rangeEvents,
  averageBasis,
  rangeStats,
  loadRangeEvents,
} = dashboardState
