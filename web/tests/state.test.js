import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The shared stand-in, steered here through its mock functions.
vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { invoke } from '../src/native.js'
import {
  currentMinute,
  dayEvents,
  dayReminders,
  durationText,
  eventsVersion,
  formatDate,
  formatDuration,
  isReminderOverdue,
  loadEvents,
  loadReminders,
  loadTags,
  logicalMinuteOf,
  logicalToday,
  mainTagList,
  minuteToTime,
  parseDateNoon,
  selectedDate,
  showToast,
  subTagsOf,
  tagColorOf,
  tagList,
  tagNameOf,
  timeToMinute,
  toastState,
} from '../src/state.js'

describe('logical minutes and clock text', () => {
  it.each([
    [0, '03:00'],
    [1259, '23:59'],
    [1260, '00:00'],
    [1439, '02:59'],
    [1440, '03:00'],
    [90.7, '04:30'],
  ])('minuteToTime(%s) is %s', (minute, text) => {
    expect(minuteToTime(minute)).toBe(text)
  })

  it.each([
    ['03:00', 0],
    ['23:59', 1259],
    ['00:00', 1260],
    ['02:59', 1439],
    ['14:30:45', 690],
  ])('timeToMinute(%s) is %s', (text, minute) => {
    expect(timeToMinute(text)).toBe(minute)
  })

  it('timeToMinute inverts minuteToTime over the whole day', () => {
    for (let m = 0; m < 1440; m++) expect(timeToMinute(minuteToTime(m))).toBe(m)
  })

  it.each([
    [[2026, 11, 21, 2, 59], 1439],
    [[2026, 11, 21, 3, 0], 0],
    [[2026, 11, 21, 0, 0], 1260],
    [[2026, 11, 21, 23, 59], 1259],
  ])('the clock reading %j is logical minute %s', (parts, minute) => {
    expect(logicalMinuteOf(new Date(...parts))).toBe(minute)
  })
})

describe('durations', () => {
  it.each([
    [600, 600, '00:00'],
    [0, 90, '01:30'],
    [1400, 20, '01:00'],
  ])('durationText(%s, %s) is %s', (start, end, text) => {
    expect(durationText(start, end)).toBe(text)
  })

  it.each([
    [0, '0m'],
    [45, '45m'],
    [60, '1h 0m'],
    [125, '2h 5m'],
    [59.9, '59m'],
  ])('formatDuration(%s) is %s', (minutes, text) => {
    expect(formatDuration(minutes)).toBe(text)
  })
})

describe('dates', () => {
  it.each([
    [[2026, 11, 21, 2, 59, 59], '2026-12-20'],
    [[2026, 11, 21, 3, 0, 0], '2026-12-21'],
    [[2027, 0, 1, 1, 0, 0], '2026-12-31'],
    [[2026, 2, 1, 0, 30, 0], '2026-02-28'],
  ])('logicalToday at %j is %s', (parts, date) => {
    expect(logicalToday(new Date(...parts))).toBe(date)
  })

  it('parseDateNoon and formatDate agree on the date', () => {
    const noon = parseDateNoon('2026-03-09')
    expect([noon.getFullYear(), noon.getMonth(), noon.getDate(), noon.getHours()]).toEqual([2026, 2, 9, 12])
    expect(formatDate(noon)).toBe('2026-03-09')
  })
})

describe('tag lookups', () => {
  beforeEach(() => {
    tagList.value = [
      { id: 1, name: '工作', parent_id: null, color: '#FF9500' },
      { id: 2, name: '会议', parent_id: 1, color: '#34C759' },
      { id: 3, name: '', parent_id: null, color: '' },
      { id: 4, name: '编码', parent_id: 1, color: '#5856D6' },
    ]
  })

  it.each([
    [1, '#FF9500', '工作'],
    [2, '#34C759', '会议'],
    [3, '#007AFF', ''],
    [99, '#007AFF', ''],
    [0, '#007AFF', ''],
    [null, '#007AFF', ''],
    [undefined, '#007AFF', ''],
  ])('tag %s has colour %s and name "%s"', (id, color, name) => {
    expect(tagColorOf(id)).toBe(color)
    expect(tagNameOf(id)).toBe(name)
  })

  it('splits main tags from sub-tags in list order', () => {
    expect(mainTagList.value.map((t) => t.id)).toEqual([1, 3])
    expect(subTagsOf(1).map((t) => t.id)).toEqual([2, 4])
    expect(subTagsOf(2)).toEqual([])
  })

  it('a new tag list is seen by the next lookup', () => {
    expect(tagNameOf(5)).toBe('')
    tagList.value = [...tagList.value, { id: 5, name: '阅读', parent_id: 3, color: '#AF52DE' }]
    expect(tagNameOf(5)).toBe('阅读')
    expect(subTagsOf(3).map((t) => t.id)).toEqual([5])
    tagList.value = []
    expect(tagColorOf(1)).toBe('#007AFF')
    expect(subTagsOf(1)).toEqual([])
  })

  it('walks the tag list once per list, not once per lookup', () => {
    // Every event block, tooltip and statistics row looks its tags up: with thousands of
    // tags a walk of the list for each lookup froze the page for seconds.
    const count = 2000
    const plain = Array.from({ length: count }, (_, i) => ({
      id: i + 1,
      name: `标签${i + 1}`,
      parent_id: i % 10 === 0 ? null : i - (i % 10) + 1,
      color: '#34C759',
    }))
    let reads = 0
    const counted = new Proxy(plain, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads += 1
        return Reflect.get(target, key, receiver)
      },
    })
    tagList.value = counted
    for (let id = 1; id <= count; id++) {
      expect(tagNameOf(id)).toBe(`标签${id}`)
      expect(tagColorOf(id)).toBe('#34C759')
    }
    for (let id = 1; id <= count; id += 10) expect(subTagsOf(id)).toHaveLength(9)
    expect(reads).toBeLessThanOrEqual(3 * count)
  })
})

describe('reminder overdue rule', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    ['an earlier day', '2026-12-20', -1, 1300, false, true],
    ['a later day', '2026-12-22', -1, 10, false, false],
    ['today, minute passed', '2026-12-21', 600, 599, false, true],
    ['today, its own minute', '2026-12-21', 600, 600, false, false],
    ['today, a minute still to come', '2026-12-21', 600, 601, false, false],
    ['a done one on an earlier day', '2026-12-20', -1, 10, true, false],
  ])('%s', (_, date, now, minute, done, overdue) => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 13, 0, 0) })
    selectedDate.value = date
    currentMinute.value = now
    expect(isReminderOverdue({ minute, is_completed: done })).toBe(overdue)
  })
})

describe('loaders', () => {
  beforeEach(() => {
    invoke.mockReset()
    selectedDate.value = '2026-12-21'
  })

  it('send the day on view and take the answers', async () => {
    invoke.mockImplementation(async (name) => ({ get_tags: ['t'], get_events: ['e'], get_reminders: ['r'] })[name])
    const version = eventsVersion.value
    await loadTags()
    await loadEvents()
    await loadReminders()
    expect(invoke.mock.calls).toEqual([
      ['get_tags'],
      ['get_events', { date: '2026-12-21' }],
      ['get_reminders', { date: '2026-12-21' }],
    ])
    expect([tagList.value, dayEvents.value, dayReminders.value]).toEqual([['t'], ['e'], ['r']])
    expect(eventsVersion.value).toBe(version + 1)
  })

  it('a failed load keeps the old list and passes the failure on', async () => {
    dayEvents.value = [{ id: 7 }]
    dayReminders.value = [{ id: 8 }]
    tagList.value = [{ id: 9 }]
    const version = eventsVersion.value
    invoke.mockRejectedValue('Database path not set')
    await expect(loadEvents()).rejects.toBe('Database path not set')
    await expect(loadReminders()).rejects.toBe('Database path not set')
    await expect(loadTags()).rejects.toBe('Database path not set')
    expect(dayEvents.value).toEqual([{ id: 7 }])
    expect(dayReminders.value).toEqual([{ id: 8 }])
    expect(tagList.value).toEqual([{ id: 9 }])
    expect(eventsVersion.value).toBe(version)
  })
})

describe('toast', () => {
  afterEach(() => vi.useRealTimers())

  it('shows at once, is replaced by the next, and the oldest timer hides it', () => {
    vi.useFakeTimers()
    showToast('事件已保存')
    expect(toastState.value).toEqual({ message: '事件已保存', type: 'success', visible: true })
    vi.advanceTimersByTime(2000)
    showToast('保存失败: x', 'error')
    expect(toastState.value).toEqual({ message: '保存失败: x', type: 'error', visible: true })
    vi.advanceTimersByTime(999)
    expect(toastState.value.visible).toBe(true)
    vi.advanceTimersByTime(1)
    expect(toastState.value).toEqual({ message: '保存失败: x', type: 'error', visible: false })
  })
})
