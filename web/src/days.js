// The logical day: it starts at 03:00 local time and lasts one day of minutes. Date texts,
// minutes and durations; nothing here holds state.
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
