import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import * as state from '../src/state.js'
import {
  centredScrollTop,
  hourLines,
  hoverTimeToMinute,
  nearestShot,
  nextZoom,
  pointerMinute,
  quickAddSpan,
  releaseOutcome,
  shotTimeToMinute,
  withLogicalMinutes,
  zoomedScrollTop,
} from '../src/timeline.js'
import {
  loadAndDraw,
  $,
  callsOf,
  clientYOf,
  containerHeight,
  containerTop,
  frames,
  leave,
  loadShots,
  mountTimeline,
  fake, pointerAt,
  press,
  release,
  resetAll,
  shot,
  unmountAll,
} from './timeline.fixture.js'

describe('timeline rules', () => {
  it.each([
    ['03:00:00', false, 0],
    ['01:30:30', true, 1350.5],
    ['23:59:59', false, 1259 + 59 / 60],
    ['02:59:59', true, 1439 + 59 / 60],
    ['12:30', false, 570],
    ['04:00:30', undefined, 60.5],
  ])('shotTimeToMinute(%s, %s) is %s', (time, isNextDay, minute) => {
    expect(shotTimeToMinute(time, isNextDay)).toBeCloseTo(minute, 10)
  })

  it.each([
    ['03:00', 0],
    ['23:59', 1259],
    ['00:00', 1260],
    ['02:59', 1439],
  ])('the hover line of %s lies at minute %s', (text, minute) => {
    expect(hoverTimeToMinute(text)).toBe(minute)
  })

  const at = (...minutes) => minutes.map((logical_minute, i) => ({ path: `p${i}`, logical_minute }))
  it.each([
    ['a tie goes to the earlier shot', at(10, 20, 30), 15, 'p0'],
    ['a later shot wins only when strictly nearer', at(10, 20, 30), 26, 'p2'],
    ['before the first shot', at(10, 20), 0, 'p0'],
    ['after the last shot', at(10, 20), 1439, 'p1'],
    ['equal minutes keep list order', at(5, 5, 5), 5, 'p0'],
    ['fractional minutes', at(99.5, 100.6), 100, 'p0'],
    ['no shots', [], 100, null],
  ])('nearest shot: %s', (_, items, minute, path) => {
    expect(nearestShot(items, minute)?.path ?? null).toBe(path)
  })

  it.each([
    // clientY, container top, scroll offset, zoom, minute
    [100, 0, 0, 1.5, 66],
    [149, 100, 0, 1.5, 32],
    [100, 50, 300, 2, 175],
    [130, 100, 1200, 15, 82],
    [100, 100, 0, 0.5, 0],
    [99, 100, 0, 1.5, -1],
  ])('pointer at %s, top %s, scrolled %s, zoom %s is minute %s', (clientY, top, scrollTop, zoom, minute) => {
    expect(pointerMinute(clientY, top, scrollTop, zoom)).toBe(minute)
  })

  it.each([
    [1.5, -100, 1.7],
    [1.5, 0, 1.7],
    [1.5, 3, 1.3],
    [15, -1, 15],
    [14.9, -1, 15],
    [0.5, 120, 0.5],
    [0.6, 1, 0.5],
  ])('zoom %s with a wheel delta of %s becomes %s', (zoom, deltaY, next) => {
    expect(nextZoom(zoom, deltaY)).toBeCloseTo(next, 10)
  })

  it('five steps in from 1.5 reach 2.5, up to the rounding of the sums', () => {
    let zoom = 1.5
    for (let i = 0; i < 5; i++) zoom = nextZoom(zoom, -1)
    expect(zoom).toBeCloseTo(2.5, 10)
  })

  it.each([
    // pointer offset, scroll offset, old zoom, new zoom, new scroll offset
    [100, 200, 1.5, 2, 300],
    [0, 0, 1.5, 1.7, 0],
    [300, 0, 1, 0.5, -150],
  ])('a zoom keeps the point under the pointer: offset %s, scroll %s, %s -> %s scrolls to %s', (offset, scrollTop, oldZoom, newZoom, next) => {
    expect(zoomedScrollTop(offset, scrollTop, oldZoom, newZoom)).toBeCloseTo(next, 10)
  })

  it.each([
    [600, 1.5, 600, 600],
    [100, 1.5, 600, 0],
    [1439, 15, 800, 21185],
  ])('minute %s at zoom %s centres in %s px at scroll %s', (minute, zoom, height, scrollTop) => {
    expect(centredScrollTop(minute, zoom, height)).toBe(scrollTop)
  })

  const ends = (...minutes) => minutes.map((end_minute) => ({ end_minute }))
  it.each([
    ['today, events ending at 600', ends(300, 600), 660, { start: 600, end: 660 }],
    ['today, no events', [], 660, { start: 0, end: 660 }],
    ['today, the last event ends after now', ends(700), 660, { start: 660, end: 660 }],
    ['today at its first minute', ends(300), 0, { start: 0, end: 0 }],
    ['another day, last event ends at 1200', ends(1200, 900), -1, { start: 1200, end: 1230 }],
    ['another day, no events', [], -1, { start: 0, end: 30 }],
    ['another day, last event ends at 1439', ends(1439), -1, { start: 1439, end: 1439 }],
    ['another day, last event ends at 1420', ends(1420), -1, { start: 1420, end: 1439 }],
  ])('quick add: %s', (_, events, currentMinute, span) => {
    expect(quickAddSpan(events, currentMinute)).toEqual(span)
  })

  it.each([
    [100, 100, { kind: 'click', lower: 100 }],
    [100, 40, { kind: 'drag', lower: 40, upper: 100 }],
    [100, 101, { kind: 'drag', lower: 100, upper: 101 }],
  ])('a release of a selection from %s to %s', (start, end, outcome) => {
    expect(releaseOutcome(start, end)).toEqual(outcome)
  })

  // A reload after a capture: the entries the previous list holds at the same place, unchanged,
  // are taken over; anything else is made anew.
  it.each([
    ['the same list', [shot('04:00:00'), shot('04:00:30')], [true, true]],
    ['a new shot at the end', [shot('04:00:00'), shot('04:00:30'), shot('04:01:00')], [true, true, false]],
    ['the first shot gone', [shot('04:00:30')], [false]],
    ['another clock text at the same path', [shot('04:00:00'), { ...shot('04:00:30'), time: '04:00:31' }], [true, false]],
    ['the same path from the next day', [shot('04:00:00'), { ...shot('04:00:30'), isNextDay: true }], [true, false]],
  ])('withLogicalMinutes over %s', (_, answer, kept) => {
    const previous = withLogicalMinutes([shot('04:00:00'), shot('04:00:30')])
    const next = withLogicalMinutes(answer, previous)
    expect(next.map((entry, index) => entry === previous[index])).toEqual(kept)
    expect(next).toEqual(answer.map((item) => ({ ...item, logical_minute: shotTimeToMinute(item.time, item.isNextDay) })))
  })

  it('labels every hour line but the first with its clock hour', () => {
    const labels = hourLines.filter((line) => line.label)
    expect(hourLines).toHaveLength(24)
    expect(hourLines[0]).toEqual({ minute: 0, label: null })
    expect(labels[0]).toEqual({ minute: 60, label: '04:00' })
    expect(labels.map((line) => line.label).slice(19)).toEqual(['23:00', '00:00', '01:00', '02:00'])
    expect(labels.at(-1)).toEqual({ minute: 1380, label: '02:00' })
  })
})

describe('timeline marks', () => {
  beforeEach(resetAll)
  afterEach(unmountAll)

  it('draws the hour grid in a day box of minutesPerDay × zoom', async () => {
    const { wrapper } = mountTimeline()
    const box = wrapper.find('[data-testid="day-box"]')
    expect(box.attributes('style')).toContain('height: 2160px')
    const lines = wrapper.findAll('[data-testid="hour-line"]')
    expect(lines.map((line) => line.attributes('style'))).toContain('top: 2070px;')
    const labels = wrapper.findAll('[data-testid="hour-label"]').map((label) => label.text())
    expect(labels).toHaveLength(23)
    expect([labels[0], labels.at(-1), labels.includes('03:00')]).toEqual(['04:00', '02:00', false])
    state.timelineZoom.value = 3
    await flushPromises()
    expect(box.attributes('style')).toContain('height: 4320px')
  })

  it('places one shot mark per shot and draws the previewed and the pinned one over it, the pin winning', async () => {
    const { wrapper } = mountTimeline()
    const shots = [shot('03:10:00'), shot('12:00:30'), shot('01:30:30', true)]
    await loadShots(wrapper, shots)
    expect(state.timelineItems.value.map((item) => item.logical_minute)).toEqual([10, 540.5, 1350.5])
    expect(state.timelineItems.value[2]).toMatchObject(shots[2])
    // 2 px tall, centred on the shot's minute
    const tops = wrapper.findAll('[data-testid="shot-mark"]').map((mark) => Number(mark.attributes('y')))
    expect(tops).toEqual([14, 809.75, 2024.75])

    const marks = () =>
      ['previewed-mark', 'pinned-mark'].map((id) => {
        const mark = wrapper.find(`[data-testid="${id}"]`)
        return mark.exists() ? mark.attributes('style').match(/top: ([\d.]+)px/)[1] : null
      })
    expect(marks()).toEqual([null, null])
    // Shots are told apart by path: copies from an earlier list still name their marks.
    state.previewShot.value = { ...shots[1] }
    await flushPromises()
    expect(marks()).toEqual(['810.75', null])
    state.pinnedShot.value = { ...shots[1] }
    state.previewShot.value = { ...shots[2] }
    await flushPromises()
    expect(marks()).toEqual(['2025.75', '810.75'])
    state.previewShot.value = { ...shots[1] }
    await flushPromises()
    expect(marks()).toEqual([null, '810.75'])
    // A shot that is no longer listed has no mark.
    await loadShots(wrapper, [shots[0]])
    expect(marks()).toEqual([null, null])
  })

  // Labels and badges are all drawn in the same strip left of the day box.
  it.each([
    { zoom: 1.5, now: -1, hover: null, hidden: [], hoverShown: null },
    { zoom: 1.5, now: 1140, hover: null, hidden: ['22:00'], hoverShown: null },
    { zoom: 1.5, now: 1135, hover: null, hidden: ['22:00'], hoverShown: null },
    { zoom: 1.5, now: 1134, hover: null, hidden: [], hoverShown: null },
    { zoom: 1.5, now: 1151, hover: null, hidden: ['22:00'], hoverShown: null },
    { zoom: 1.5, now: 1152, hover: null, hidden: [], hoverShown: null },
    { zoom: 1.5, now: -1, hover: 1152, hidden: ['22:00'], hoverShown: true },
    { zoom: 1.5, now: -1, hover: 1153, hidden: [], hoverShown: true },
    { zoom: 1.5, now: 630, hover: 640, hidden: [], hoverShown: true, nowShown: false },
    { zoom: 1.5, now: 630, hover: 641, hidden: [], hoverShown: true },
    { zoom: 1.5, now: 630, hover: 623, hidden: [], hoverShown: true, nowShown: false },
    { zoom: 1.5, now: 630, hover: 622, hidden: [], hoverShown: true },
    { zoom: 1.5, now: 630, hover: 656, hidden: ['14:00'], hoverShown: true },
    { zoom: 0.5, now: 1173, hover: null, hidden: ['22:00'], hoverShown: null },
    { zoom: 0.5, now: 1174, hover: null, hidden: [], hoverShown: null },
    { zoom: 0.5, now: 1183, hover: null, hidden: ['23:00'], hoverShown: null },
    { zoom: 0.5, now: 1170, hover: 1190, hidden: ['23:00'], hoverShown: true, nowShown: false },
    { zoom: 0.5, now: 1170, hover: 1205, hidden: ['22:00', '23:00'], hoverShown: true },
    { zoom: 0.5, now: -1, hover: 1205, hidden: ['23:00'], hoverShown: true },
    { zoom: 0.5, now: -1, hover: 1177, hidden: ['22:00'], hoverShown: true },
    { zoom: 0.5, now: -1, hover: 1178, hidden: [], hoverShown: true },
    { zoom: 0.5, now: -1, hover: 1187, hidden: ['23:00'], hoverShown: true },
  ])('at zoom $zoom with now $now and the pointer at $hover hides $hidden', async ({ zoom, now, hover, hidden, hoverShown, nowShown }) => {
    state.timelineZoom.value = zoom
    state.currentMinute.value = now
    const { wrapper, container } = mountTimeline()
    if (hover !== null) await pointerAt(container, hover)
    await flushPromises()
    const labels = wrapper.findAll('[data-testid="hour-label"]')
    expect(labels).toHaveLength(23)
    expect(labels.filter((label) => !label.isVisible()).map((label) => label.text())).toEqual(hidden)
    const hoverLabel = wrapper.find('[data-testid="hover-label"]')
    expect(hoverLabel.exists() ? hoverLabel.isVisible() : null).toBe(hoverShown)
    // The hover badge never gives way: the now badge does, where the hover badge covers it.
    const nowLabel = wrapper.find('[data-testid="now-label"]')
    expect(nowLabel.exists() ? nowLabel.isVisible() : null).toBe(now >= 0 ? (nowShown ?? true) : null)
  })

  it('shows a hidden label again when the badge moves on', async () => {
    state.timelineZoom.value = 0.5
    const { wrapper, container } = mountTimeline()
    const hiddenLabels = () => wrapper.findAll('[data-testid="hour-label"]').filter((label) => !label.isVisible()).map((label) => label.text())
    await pointerAt(container, 1200)
    expect(hiddenLabels()).toEqual(['23:00'])
    await pointerAt(container, 1100)
    expect(hiddenLabels()).toEqual(['21:00'])
    await leave(container)
    expect(hiddenLabels()).toEqual([])
  })

  it('shows the now line only while the present minute is known', async () => {
    const { wrapper } = mountTimeline()
    expect(wrapper.find('[data-testid="now-line"]').exists()).toBe(false)
    state.currentMinute.value = 0
    await flushPromises()
    expect(wrapper.find('[data-testid="now-line"]').attributes('style')).toContain('top: 0px')
    expect(wrapper.find('[data-testid="now-label"]').text()).toBe('03:00')
    state.currentMinute.value = 1300
    await flushPromises()
    expect(wrapper.find('[data-testid="now-line"]').attributes('style')).toContain('top: 1950px')
    expect(wrapper.find('[data-testid="now-label"]').text()).toBe('00:40')
  })
})

describe('loading the timeline and a preview', () => {
  beforeEach(resetAll)
  afterEach(unmountAll)

  // The start draws the timeline only once its loads are in, after the scroll was asked for.
  it('a timeline drawn after a load that asked for the scroll centres the present minute', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2027, 0, 5, 13, 0, 0)) // minute 600
    // Mounted with its height already there, as the browser lays it out before it is mounted.
    const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => containerHeight })
    try {
      fake.answers.get_timeline = [shot('13:00:00')]
      await state.loadTimeline(true)
      const { container } = mountTimeline()
      await flushPromises()
      expect(container.scrollTop).toBe(600 * 1.5 - 300)
    } finally {
      Object.defineProperty(HTMLElement.prototype, 'clientHeight', clientHeight)
      vi.useRealTimers()
    }
  })

  it('asks for the day on view in the shot folder and scrolls to the present time only when asked', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2027, 0, 5, 13, 0, 0)) // minute 600 of some other day
    try {
      const { container } = mountTimeline()
      fake.answers.get_timeline = [shot('13:00:00')]
      await loadAndDraw()
      expect(callsOf('get_timeline')).toEqual([{ date: '2026-12-20', baseDir: '/shots' }])
      expect(container.scrollTop).toBe(0)

      await loadAndDraw(true)
      expect(container.scrollTop).toBe(600 * 1.5 - 300)

      vi.setSystemTime(new Date(2027, 0, 5, 3, 10, 0)) // minute 10: the top is as close as it gets
      await loadAndDraw(true)
      expect(container.scrollTop).toBe(0)
    } finally {
      vi.useRealTimers()
    }
  })

  it('draws the marks again only for the run of shots that changed', async () => {
    const { wrapper } = mountTimeline()
    // A shot every 30 s from 04:00.
    const clock = (seconds) => [3600, 60, 1].map((unit) => String(Math.floor(seconds / unit) % 60).padStart(2, '0')).join(':')
    const day = Array.from({ length: 150 }, (_, i) => shot(clock(4 * 3600 + 30 * i)))
    await loadShots(wrapper, day)
    // Every read of a shot's minute is counted: drawing its mark reads it.
    const reads = new Map()
    for (const entry of state.timelineItems.value) {
      const minute = entry.logical_minute
      Object.defineProperty(entry, 'logical_minute', {
        get: () => (reads.set(entry.path, (reads.get(entry.path) ?? 0) + 1), minute),
      })
    }
    const marks = () => wrapper.findAll('[data-testid="shot-mark"]').map((mark) => Number(mark.attributes('y')))
    const drawn = marks()

    // Each reload brings a new list; the same shots draw nothing again.
    await loadShots(wrapper, day.map((item) => ({ ...item })))
    expect([reads.size, marks()]).toEqual([0, drawn])

    // A capture adds a shot at the end: only the shots of its hour are drawn again.
    const later = [...day, shot('05:15:00')]
    await loadShots(wrapper, later)
    expect([...reads.keys()]).toEqual(day.slice(120).map((item) => item.path))
    expect(marks()).toEqual([...drawn, shotTimeToMinute('05:15:00') * 1.5 - 1])

    // A new zoom draws every mark.
    reads.clear()
    state.timelineZoom.value = 3
    await flushPromises()
    expect(reads.size).toBe(day.length)
    const zoomed = marks()
    expect(marks()[0]).toBe(shotTimeToMinute(day[0].time) * 3 - 1)

    // A shot that turns up within an earlier hour draws that hour again (the entries after it
    // are made anew, as they no longer stand at their places).
    reads.clear()
    const grown = [...day.slice(0, 21), shot('04:10:15'), ...day.slice(21), shot('05:15:00')]
    await loadShots(wrapper, grown)
    expect([...reads.keys()]).toEqual(day.slice(0, 21).map((item) => item.path))
    expect(marks()).toEqual([...zoomed.slice(0, 21), shotTimeToMinute('04:10:15') * 3 - 1, ...zoomed.slice(21)])

    // One shot of an hour removed and another copied in: the hour keeps its count and its last
    // shot, and its marks are still drawn anew.
    const swapped = grown.map((item, index) => (index === 5 ? shot('04:02:45') : item))
    await loadShots(wrapper, swapped)
    expect(marks()).toEqual(swapped.map((item) => shotTimeToMinute(item.time) * 3 - 1))
  })

  it('does nothing without a shot folder, and a refused listing keeps the shots', async () => {
    const { wrapper } = mountTimeline()
    await loadShots(wrapper, [shot('04:00:00')])
    state.savePath.value = ''
    await loadAndDraw(true)
    expect(fake.log).toEqual([])

    state.savePath.value = '/shots'
    fake.answers.get_timeline = () => {
      throw 'refused'
    }
    await expect(state.loadTimeline()).rejects.toBe('refused')
    expect(state.timelineItems.value.map((item) => item.time)).toEqual(['04:00:00'])
  })
})

describe('hover preview', () => {
  beforeEach(resetAll)
  afterEach(unmountAll)

  it('runs one update per animation frame, with the first move since the last frame', async () => {
    const { container } = mountTimeline()
    const move = (minute) => container.dispatchEvent(new MouseEvent('mousemove', { clientY: clientYOf(minute, container) }))
    move(100)
    move(200)
    move(300)
    expect(frames.pending).toBe(1)
    frames.run()
    await flushPromises()
    expect($('hover-label').textContent).toBe('04:40')

    move(400)
    expect(frames.pending).toBe(1)
    frames.run()
    await flushPromises()
    expect($('hover-label').textContent).toBe('09:40')
  })

  it('takes the pointer minute from the container position and scroll offset of the frame', async () => {
    const { container } = mountTimeline()
    state.timelineZoom.value = 2
    container.dispatchEvent(new MouseEvent('mousemove', { clientY: containerTop + 100 }))
    container.scrollTop = 1000 // scrolled between the move and the frame
    frames.run()
    await flushPromises()
    expect($('hover-label').textContent).toBe('12:10') // (100 + 1000) / 2 = minute 550
    expect($('hover-line').getAttribute('style')).toContain('top: 1100px')
  })

  it('ignores a frame after the pointer has left', async () => {
    const { container } = mountTimeline()
    container.dispatchEvent(new MouseEvent('mousemove', { clientY: containerTop + 30 }))
    await leave(container)
    frames.run()
    await flushPromises()
    expect($('hover-line')).toBeNull()
  })

  it('requests an image only for a shot other than the one on view', async () => {
    const { wrapper, container } = mountTimeline()
    const shots = [shot('04:00:00'), shot('05:00:00')]
    await loadShots(wrapper, shots)
    await pointerAt(container, 70)
    await pointerAt(container, 85)
    expect(callsOf('get_image_base64')).toEqual([{ path: shots[0].path }])
    expect(state.previewShot.value.path).toBe(shots[0].path)
    expect(state.previewImage.value).toBe('data:image/jpeg;base64,QUJD')

    await pointerAt(container, 95) // nearer to 05:00
    expect(callsOf('get_image_base64')).toEqual([{ path: shots[0].path }, { path: shots[1].path }])
  })

  it('names the new shot at once and keeps the old image when its image cannot be read', async () => {
    const { wrapper, container } = mountTimeline()
    const shots = [shot('04:00:00'), shot('05:00:00')]
    await loadShots(wrapper, shots)
    await pointerAt(container, 60)
    fake.answers.get_image_base64 = () => {
      throw 'No such file or directory (os error 2)'
    }
    await pointerAt(container, 120)
    expect([state.previewShot.value.path, state.previewImage.value]).toEqual([shots[1].path, 'data:image/jpeg;base64,QUJD'])
    await pointerAt(container, 121)
    expect(callsOf('get_image_base64')).toHaveLength(2)
    expect(state.toastState.value.visible).toBe(false)
  })

  it('drops an image that arrives after its shot is no longer previewed', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, [shot('04:00:00')])
    let answer
    fake.answers.get_image_base64 = () => new Promise((resolve) => (answer = resolve))
    await pointerAt(container, 60)
    state.previewShot.value = null // the day changed meanwhile
    answer('QUJD')
    await flushPromises()
    expect(state.previewImage.value).toBe('')
  })

  it('in the statistics view shows the hover time but requests no image', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, [shot('04:00:00')])
    state.currentView.value = 'dashboard'
    await pointerAt(container, 60)
    expect($('hover-label').textContent).toBe('04:00')
    expect([fake.log, state.previewShot.value]).toEqual([[], null])
  })

  it('follows the pointer on a day without shots', async () => {
    const { container } = mountTimeline()
    await pointerAt(container, 0)
    expect($('hover-label').textContent).toBe('03:00')
    expect(fake.log).toEqual([])
  })

  it('changes nothing below the end of the day box', async () => {
    const { wrapper, container } = mountTimeline()
    state.timelineZoom.value = 0.5 // the box is 720 px, the container 600 px from 100
    await loadShots(wrapper, [shot('04:00:00')])
    await pointerAt(container, 1000)
    await press(container, 1000)
    container.dispatchEvent(new MouseEvent('mousemove', { clientY: containerTop + 590 })) // minute 1180
    frames.run()
    await flushPromises()
    expect($('hover-label').textContent).toBe('22:40')
    await pointerAt(container, 1440)
    await pointerAt(container, 1500)
    expect($('hover-label').textContent).toBe('22:40')
    // The day's last minute is still inside.
    await pointerAt(container, 1439)
    expect($('hover-label').textContent).toBe('02:59')
  })
})

describe('pointer leave, click and drag', () => {
  beforeEach(resetAll)
  afterEach(unmountAll)

  const shots = [shot('04:00:00'), shot('04:10:00'), shot('05:00:00')]

  it('returns to the pinned shot on leaving, and keeps the last hovered one without a pin', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, shots)
    await pointerAt(container, 120)
    await leave(container)
    expect($('hover-line')).toBeNull()
    expect(state.previewShot.value.path).toBe(shots[2].path)
    expect(callsOf('get_image_base64')).toHaveLength(1)

    await press(container, 61)
    await release(container, 61)
    expect(state.pinnedShot.value.path).toBe(shots[0].path)
    await pointerAt(container, 120)
    expect(state.previewShot.value.path).toBe(shots[2].path)
    await leave(container)
    expect(state.previewShot.value.path).toBe(shots[0].path)
    expect(callsOf('get_image_base64').map((args) => args.path)).toEqual([shots[2].path, shots[0].path, shots[2].path, shots[0].path])
  })

  it('does not return to the pinned shot on leaving the statistics view or during a selection', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, shots)
    state.pinnedShot.value = state.timelineItems.value[0]
    state.currentView.value = 'dashboard'
    await leave(container)
    state.currentView.value = 'preview'
    await press(container, 200)
    await leave(container)
    expect(fake.log).toEqual([])
  })

  it('pins the nearest shot on a click, the earlier one of two equally near, and shows the preview', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, shots)
    state.currentView.value = 'dashboard'
    await press(container, 65) // 04:05, between 04:00 and 04:10
    await release(container, 65)
    expect(state.pinnedShot.value.path).toBe(shots[0].path)
    expect(state.currentView.value).toBe('preview')
    expect(state.previewImage.value).toBe('data:image/jpeg;base64,QUJD')
    expect($('event-editor')).toBeNull()
  })

  it('a click on a day without shots pins nothing and leaves the view', async () => {
    const { container } = mountTimeline()
    state.currentView.value = 'dashboard'
    await press(container, 100)
    await release(container, 100)
    expect([state.pinnedShot.value, state.currentView.value, fake.log]).toEqual([null, 'dashboard', []])
  })

  it('a drag upwards opens the editor for a new event from the upper to the lower end', async () => {
    const { container } = mountTimeline()
    state.tagList.value = [{ id: 7, name: '工作', parent_id: null, color: '#34C759' }]
    await press(container, 100)
    await pointerAt(container, 70)
    expect($('selection-band').getAttribute('style')).toContain('top: 105px; height: 45px')
    await pointerAt(container, 40)
    await release(container, 40)
    expect($('selection-band')).toBeNull()
    expect($('editor-title').textContent).toBe('新增事件')
    expect($('start-field').textContent.trim()).toBe('03:40')
    expect($('end-field').textContent.trim()).toBe('04:40')
    expect(state.pinnedShot.value).toBeNull()
  })

  it('keeps a drag released outside the timeline under way until a release over it', async () => {
    const { container } = mountTimeline()
    await press(container, 100)
    await pointerAt(container, 130)
    await leave(container)
    window.dispatchEvent(new MouseEvent('mouseup', { clientY: 900 }))
    await flushPromises()
    expect($('selection-band')).not.toBeNull()
    await pointerAt(container, 160) // the pointer comes back
    await release(container, 160)
    expect([$('start-field').textContent.trim(), $('end-field').textContent.trim()]).toEqual(['04:40', '05:40'])
  })

  it('a release without a selection does nothing', async () => {
    const { wrapper, container } = mountTimeline()
    await loadShots(wrapper, shots)
    await release(container, 60)
    expect([state.pinnedShot.value, fake.log]).toEqual([null, []])
  })
})

describe('Ctrl+wheel zoom', () => {
  beforeEach(resetAll)
  afterEach(unmountAll)

  // happy-dom's WheelEvent leaves out the mouse fields of its init; they are set on it here.
  const wheel = async (container, { ctrlKey = false, clientY, deltaY }) => {
    const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY })
    Object.defineProperties(event, { ctrlKey: { value: ctrlKey }, clientY: { value: clientY } })
    container.dispatchEvent(event)
    await flushPromises()
    return event
  }

  it('zooms by one step per wheel event and keeps the point under the pointer in place', async () => {
    const { wrapper, container } = mountTimeline()
    container.scrollTop = 200
    const event = await wheel(container, { ctrlKey: true, deltaY: -240, clientY: containerTop + 100 })
    expect(event.defaultPrevented).toBe(true)
    expect(state.timelineZoom.value).toBeCloseTo(1.7, 10)
    expect(wrapper.find('[data-testid="day-box"]').attributes('style')).toContain(`height: ${1440 * state.timelineZoom.value}px`)
    // minute 200 was 100 px below the top; it still is
    expect(container.scrollTop).toBeCloseTo((300 / 1.5) * 1.7 - 100, 6)

    await wheel(container, { ctrlKey: true, deltaY: 1, clientY: containerTop + 100 })
    expect(state.timelineZoom.value).toBeCloseTo(1.5, 10)
    expect(container.scrollTop).toBeCloseTo(200, 6)
  })

  it('stays within 0.5 and 15', async () => {
    const { container } = mountTimeline()
    state.timelineZoom.value = 15
    await wheel(container, { ctrlKey: true, deltaY: -1, clientY: containerTop })
    expect(state.timelineZoom.value).toBe(15)
    state.timelineZoom.value = 0.5
    await wheel(container, { ctrlKey: true, deltaY: 1, clientY: containerTop })
    expect(state.timelineZoom.value).toBe(0.5)
  })

  it('leaves a wheel without Ctrl to the ordinary scroll', async () => {
    const { container } = mountTimeline()
    const event = await wheel(container, { deltaY: -100, clientY: containerTop })
    expect([event.defaultPrevented, state.timelineZoom.value]).toEqual([false, 1.5])
  })
})
