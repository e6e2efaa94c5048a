// Range modes and the statistics of the dashboard. Pure functions over date texts and
// event lists; the reactive state that feeds them lives in dashboardState.js.
import { formatDate, parseDateNoon } from './state.js'

const msPerDay = 86400000

// Days counted back from the day shown for each mode; "custom" has its own dates.
export const rangeLengthBack = { today: 0, '7days': 6, '30days': 29 }

// First and last logical day of the range for a mode. The arithmetic runs at local noon,
// so a clock change never moves a date across midnight.
export function rangeBounds(mode, selectedDate, customStart, customEnd) {
  if (mode === 'custom') return { start: customStart, end: customEnd }
  const end = parseDateNoon(selectedDate)
  const start = new Date(end.getFullYear(), end.getMonth(), end.getDate() - (rangeLengthBack[mode] ?? 0), 12)
  return { start: formatDate(start), end: formatDate(end) }
}

// Calendar days from start to end, both included; at least 1. Date-only texts are read as
// midnight UTC, so the difference is an exact number of days.
export function naturalDayCount(start, end) {
  const days = Math.trunc((Date.parse(end) - Date.parse(start)) / msPerDay)
  return Number.isFinite(days) ? Math.max(1, days + 1) : 1
}

const byTotalDescending = (a, b) => b.total - a.total

// One pass over the events (in the order get_events_range gives: date, then start minute),
// then two stable sorts, so equal totals keep the order in which their tags first occur.
export function computeRangeStats(events, start, end, basis) {
  let totalMinutes = 0
  const recordedDates = new Set()
  const mains = new Map()

  for (const event of events) {
    const duration = Math.max(0, event.end_minute - event.start_minute)
    totalMinutes += duration
    recordedDates.add(event.date)

    let main = mains.get(event.main_tag_id)
    if (!main) {
      main = { id: event.main_tag_id, total: 0, subs: new Map() }
      mains.set(event.main_tag_id, main)
    }
    main.total += duration

    const subId = event.sub_tag_id
    if (subId !== null && subId !== undefined && subId !== 0) {
      let sub = main.subs.get(subId)
      if (!sub) {
        sub = { id: subId, total: 0 }
        main.subs.set(subId, sub)
      }
      sub.total += duration
    }
  }

  const naturalDays = naturalDayCount(start, end)
  const recordedDays = Math.max(1, recordedDates.size)
  const daysCount = basis === 'natural' ? naturalDays : recordedDays

  const mainTags = [...mains.values()].map((main) => ({
    id: main.id,
    total: main.total,
    dailyAverage: main.total / daysCount,
    percentage: totalMinutes === 0 ? 0 : (main.total / totalMinutes) * 100,
    subTags: [...main.subs.values()]
      .map((sub) => ({
        id: sub.id,
        total: sub.total,
        percentage: main.total === 0 ? 0 : (sub.total / main.total) * 100,
      }))
      .sort(byTotalDescending),
  }))
  mainTags.sort(byTotalDescending)

  return {
    totalMinutes,
    dailyAverage: totalMinutes / daysCount,
    mainTags,
    naturalDays,
    recordedDays,
    daysCount,
  }
}

// A share as shown: the nearest value with that many decimals, a half rounded up, as
// Number.prototype.toFixed does it.
export function percentText(percentage, decimals) {
  return `${percentage.toFixed(decimals)}%`
}
