// The page's date arithmetic in the zone the suite runs in. The test command runs the suite
// in UTC, in a half-hour zone (Asia/Kolkata) and in a zone with daylight saving
// (Europe/Berlin); these cases hold in every zone, and the zone-named ones check that the
// run really is in the zone it claims.
import { describe, expect, it } from 'vitest'
import { formatDate, logicalMinuteOf, logicalToday, parseDateNoon } from '../src/state.js'
import { naturalDayCount, rangeBounds } from '../src/statistics.js'
import { datesBetween } from '../src/exportFormats.js'

const hourMs = 3600000
const zone = process.env.TZ ?? ''

// The local dates of 2026 on which the clock is changed: the offset at the day's start
// differs from the next day's.
const clockChangeDays = (() => {
  const days = []
  for (let day = new Date(2026, 0, 1); day.getFullYear() === 2026; day = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1)) {
    const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1)
    if (day.getTimezoneOffset() !== next.getTimezoneOffset()) days.push(formatDate(day))
  }
  return days
})()

// Plain days of the year and the zone's own clock-change days.
const days = [...new Set(['2026-01-15', '2026-03-29', '2026-07-01', '2026-10-25', '2026-12-31', ...clockChangeDays])]

// The dates before and after a date text, counted on the calendar.
const shift = (date, by) => {
  const noon = parseDateNoon(date)
  return formatDate(new Date(noon.getFullYear(), noon.getMonth(), noon.getDate() + by, 12))
}

describe(`dates in the zone "${zone || 'of the machine'}"`, () => {
  it.runIf(zone === 'Europe/Berlin')('Berlin changes its clock on the last Sundays of March and October', () => {
    expect(clockChangeDays).toEqual(['2026-03-29', '2026-10-25'])
  })

  it.runIf(zone === 'Asia/Kolkata')('Kolkata is 5:30 ahead of UTC all year', () => {
    expect([new Date(2026, 0, 1).getTimezoneOffset(), new Date(2026, 6, 1).getTimezoneOffset(), clockChangeDays]).toEqual([-330, -330, []])
  })

  // The logical day begins three elapsed hours after local midnight, also on a day whose
  // clock is changed in those hours; both sides of the boundary, to the millisecond.
  it.each(days)('the logical day %s begins three hours after its midnight', (date) => {
    const noon = parseDateNoon(date)
    const midnight = new Date(noon.getFullYear(), noon.getMonth(), noon.getDate()).getTime()
    expect(logicalToday(new Date(midnight + 3 * hourMs - 1))).toBe(shift(date, -1))
    expect(logicalToday(new Date(midnight + 3 * hourMs))).toBe(date)
    expect(logicalToday(noon)).toBe(date)
    // The last millisecond before the next day's boundary still belongs to it.
    const nextMidnight = new Date(noon.getFullYear(), noon.getMonth(), noon.getDate() + 1).getTime()
    expect(logicalToday(new Date(nextMidnight + 3 * hourMs - 1))).toBe(date)
  })

  // Logical minutes follow the clock reading, not the elapsed time: on a day whose clock
  // is changed, 00:00 of the next date is still minute 1260.
  it.each(days)('on %s the clock readings 03:00, 04:00, 23:59, 00:00 and 02:59 give their minutes', (date) => {
    const noon = parseDateNoon(date)
    const at = (hours, minutes, dayOffset = 0) => new Date(noon.getFullYear(), noon.getMonth(), noon.getDate() + dayOffset, hours, minutes)
    expect([at(3, 0), at(4, 0), at(23, 59), at(0, 0, 1), at(2, 59, 1)].map(logicalMinuteOf)).toEqual([0, 60, 1259, 1260, 1439])
  })

  it.each(days)('a range around %s counts every calendar day once', (date) => {
    const before = shift(date, -1)
    const after = shift(date, 1)
    expect(datesBetween(before, after)).toEqual([before, date, after])
    expect(datesBetween(date, date)).toEqual([date])
    expect(datesBetween(after, before)).toEqual([])
    expect(naturalDayCount(before, after)).toBe(3)
    expect(rangeBounds('7days', shift(date, 3), '', '')).toEqual({ start: shift(date, -3), end: shift(date, 3) })
    expect(rangeBounds('30days', after, '', '')).toEqual({ start: shift(after, -29), end: after })
  })

  it('a year of days, walked at noon, has each date once and in order', () => {
    const year = datesBetween('2026-01-01', '2026-12-31')
    expect([year.length, new Set(year).size, year[0], year.at(-1)]).toEqual([365, 365, '2026-01-01', '2026-12-31'])
    expect([...year].sort()).toEqual(year)
    expect(naturalDayCount('2026-01-01', '2026-12-31')).toBe(365)
  })
})
