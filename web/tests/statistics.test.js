import { describe, expect, it } from 'vitest'
import { computeRangeStats, naturalDayCount, percentText, rangeBounds } from '../src/statistics.js'
import { ev } from './statistics.fixture.js'

// Events come in the order of get_events_range: by date, then by start minute.
// The parts of a statistics record a reader looks at: totals per tag in display order.
const shape = (stats) =>
  stats.mainTags.map((m) => [m.id, m.total, m.subTags.map((s) => [s.id, s.total])])

describe('range of a mode, counted back from the day shown', () => {
  it.each([
    ['today', '2026-03-03', '2026-03-03', '2026-03-03'],
    ['7days', '2026-03-03', '2026-02-25', '2026-03-03'],
    ['30days', '2026-03-01', '2026-01-31', '2026-03-01'],
    ['7days', '2026-01-03', '2025-12-28', '2026-01-03'],
    ['30days', '2024-03-15', '2024-02-15', '2024-03-15'],
  ])('%s with %s covers %s to %s', (mode, selected, start, end) => {
    expect(rangeBounds(mode, selected, '2000-01-01', '2000-01-02')).toEqual({ start, end })
  })

  it('custom takes its own dates and ignores the day shown, even when start is after end', () => {
    expect(rangeBounds('custom', '2026-03-03', '2026-05-09', '2026-04-01')).toEqual({
      start: '2026-05-09',
      end: '2026-04-01',
    })
  })

  it.each([
    ['2026-03-03', '2026-03-03', 1],
    ['2026-02-25', '2026-03-03', 7],
    ['2026-01-31', '2026-03-01', 30],
    ['2025-12-01', '2026-11-30', 365],
    ['2026-03-29', '2026-03-30', 2], // across a clock change in many zones
    ['2026-05-09', '2026-04-01', 1], // start after end
  ])('natural days from %s to %s: %s', (start, end, days) => {
    expect(naturalDayCount(start, end)).toBe(days)
  })
})

describe('statistics of a range', () => {
  it('an empty range has zero totals, no entries and counts one recorded day', () => {
    const stats = computeRangeStats([], '2026-02-25', '2026-03-03', 'recorded')
    expect(stats).toEqual({
      totalMinutes: 0,
      dailyAverage: 0,
      mainTags: [],
      naturalDays: 7,
      recordedDays: 1,
      daysCount: 1,
    })
  })

  it('events whose end is not after their start count 0 minutes but still list their tags and days', () => {
    const events = [ev('2026-03-01', 600, 600, 1, 5), ev('2026-03-02', 700, 650, 2)]
    const stats = computeRangeStats(events, '2026-03-01', '2026-03-07', 'recorded')
    expect(stats.totalMinutes).toBe(0)
    expect(stats.recordedDays).toBe(2)
    expect(shape(stats)).toEqual([
      [1, 0, [[5, 0]]],
      [2, 0, []],
    ])
    expect(stats.mainTags.map((m) => m.percentage)).toEqual([0, 0])
    expect(stats.mainTags[0].subTags[0].percentage).toBe(0)
  })

  it.each(['natural', 'recorded'])('a one-day range averages over one day with the %s basis', (basis) => {
    const stats = computeRangeStats([ev('2026-03-03', 0, 135), ev('2026-03-03', 200, 260, 2)], '2026-03-03', '2026-03-03', basis)
    expect([stats.naturalDays, stats.recordedDays, stats.dailyAverage]).toEqual([1, 1, 195])
  })

  it.each([
    ['natural', 7, 60],
    ['recorded', 3, 140],
  ])('events on three of seven days: the %s basis divides by %s', (basis, days, average) => {
    const events = [
      ev('2026-02-25', 0, 120, 1),
      ev('2026-02-27', 0, 150, 2),
      ev('2026-02-27', 200, 260, 1),
      ev('2026-03-03', 0, 90, 2),
    ]
    const stats = computeRangeStats(events, '2026-02-25', '2026-03-03', basis)
    expect(stats.daysCount).toBe(days)
    expect(stats.dailyAverage).toBe(average)
    expect(stats.mainTags.map((m) => m.dailyAverage)).toEqual([(150 + 90) / days, (120 + 60) / days])
  })

  it.each([
    [
      'equal main totals: the tag met first comes first (earlier date)',
      [ev('2026-03-01', 500, 560, 7), ev('2026-03-02', 0, 60, 3)],
      [
        [7, 60, []],
        [3, 60, []],
      ],
    ],
    [
      'equal main totals: the tag met first comes first (earlier start on one date)',
      [ev('2026-03-01', 10, 40, 9), ev('2026-03-01', 50, 80, 4), ev('2026-03-02', 0, 90, 2), ev('2026-03-02', 100, 130, 4), ev('2026-03-02', 140, 170, 9)],
      [
        [2, 90, []],
        [9, 60, []],
        [4, 60, []],
      ],
    ],
    [
      'equal sub totals keep first-met order; larger totals go first',
      [ev('2026-03-01', 0, 30, 1, 12), ev('2026-03-01', 30, 60, 1, 11), ev('2026-03-01', 60, 150, 1, 13), ev('2026-03-01', 150, 160, 1)],
      [[1, 160, [[13, 90], [12, 30], [11, 30]]]],
    ],
    [
      'a sub tag of another main tag counts under the event’s own main tag',
      [ev('2026-03-01', 0, 60, 1, 21), ev('2026-03-01', 60, 100, 2, 21)],
      [
        [1, 60, [[21, 60]]],
        [2, 40, [[21, 40]]],
      ],
    ],
    ['sub tag 0 means none', [ev('2026-03-01', 0, 60, 1, 0)], [[1, 60, []]]],
  ])('%s', (_, events, expected) => {
    expect(shape(computeRangeStats(events, '2026-03-01', '2026-03-02', 'natural'))).toEqual(expected)
  })

  it('shares of the total and of the main tag keep their fractions', () => {
    const events = [ev('2026-03-01', 0, 10, 1, 5), ev('2026-03-01', 10, 30, 1, 6), ev('2026-03-01', 30, 80, 2)]
    const [first, second] = computeRangeStats(events, '2026-03-01', '2026-03-01', 'natural').mainTags
    expect(first.id).toBe(2)
    expect(first.percentage).toBeCloseTo(62.5, 12)
    expect(second.percentage).toBeCloseTo(37.5, 12)
    expect(second.subTags.map((s) => s.percentage)).toEqual([(20 / 30) * 100, (10 / 30) * 100])
  })

  it('one eighth of the total shows as 12.5% with one decimal and 13% without', () => {
    const events = [ev('2026-03-01', 0, 10, 1), ev('2026-03-01', 10, 80, 2)]
    const eighth = computeRangeStats(events, '2026-03-01', '2026-03-01', 'natural').mainTags[1]
    expect(eighth.percentage).toBe(12.5)
    expect([percentText(eighth.percentage, 1), percentText(eighth.percentage, 0)]).toEqual(['12.5%', '13%'])
  })

  it.each([
    [0, 0, '0%'],
    [0, 1, '0.0%'],
    [0.5, 0, '1%'],
    [2.5, 0, '3%'],
    [33.333333, 1, '33.3%'],
    [66.66666, 0, '67%'],
    [0.05, 1, '0.1%'],
    [100, 1, '100.0%'],
  ])('percentText(%s, %s) is %s', (value, decimals, text) => {
    expect(percentText(value, decimals)).toBe(text)
  })
})
