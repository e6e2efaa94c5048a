import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { ev } from './statistics.fixture.js'
import * as native from '../src/native.js'
import * as state from '../src/state.js'
import * as dash from '../src/dashboardState.js'
import StatsDashboard from '../src/components/StatsDashboard.vue'

// The shared stand-in, steered here through its mock functions.
vi.mock('../src/native.js', () => import('./fakeNative.js'))

const mounted = []

// Every test starts from the shared state and the dashboard's state as the page makes them,
// on the day given.
function resetState(selectedDate = '2026-03-03') {
  vi.mocked(native.invoke).mockReset()
  state.pageState.reset()
  state.selectedDate.value = selectedDate
  dash.dashboardState.reset()
}

// Lets the watchers run and the answers of the stand-in arrive.
async function settle() {
  for (let i = 0; i < 5; i++) {
    await nextTick()
    await Promise.resolve()
  }
}

const rangeCalls = () =>
  native.invoke.mock.calls.filter(([name]) => name === 'get_events_range').map(([, args]) => [args.startDate, args.endDate])

const tags = [
  { id: 1, name: '工作', parent_id: null, color: '#FF9500' },
  { id: 2, name: '学习', parent_id: null, color: '#34C759' },
  { id: 3, name: '编码', parent_id: 1, color: '#FF9500' },
  { id: 4, name: '阅读', parent_id: 2, color: '#34C759' },
]


function mountDashboard() {
  const wrapper = mount(StatsDashboard, { attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

const texts = (wrapper, id) => wrapper.findAll(`[data-testid="${id}"]`).map((w) => w.text())

beforeEach(() => {
  resetState()
})

afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
})

describe('loading rules', () => {
  it('starts on the day shown and loads nothing before a database path is set', async () => {
    await settle()
    expect([dash.rangeMode.value, dash.rangeStart.value, dash.rangeEnd.value]).toEqual(['today', '2026-03-03', '2026-03-03'])
    dash.rangeMode.value = '7days'
    await settle()
    expect(dash.rangeStart.value).toBe('2026-02-25')
    expect(native.invoke).not.toHaveBeenCalled()
  })

  it('a mode or a day shown reloads in every view; custom mode keeps its own dates', async () => {
    native.invoke.mockResolvedValue([])
    state.dbPath.value = '/tmp/j.db'
    state.currentView.value = 'preview'
    await settle()
    dash.rangeMode.value = '30days'
    await settle()
    state.selectedDate.value = '2026-03-01'
    await settle()
    dash.customStart.value = '2026-02-10' // not custom yet: nothing happens
    await settle()
    dash.rangeMode.value = 'custom'
    await settle()
    dash.customEnd.value = '2026-02-20'
    await settle()
    state.selectedDate.value = '2026-04-01'
    await settle()
    expect(rangeCalls()).toEqual([
      ['2026-02-02', '2026-03-03'],
      ['2026-01-31', '2026-03-01'],
      ['2026-02-10', '2026-03-03'],
      ['2026-02-10', '2026-02-20'],
      ['2026-02-10', '2026-02-20'],
    ])
  })

  it('a reload of the day’s events counts only while the dashboard is on view; the switch back reloads', async () => {
    native.invoke.mockResolvedValue([])
    state.dbPath.value = '/tmp/j.db'
    state.eventsLoaded.trigger()
    await settle()
    expect(rangeCalls()).toHaveLength(1)
    state.currentView.value = 'preview'
    state.eventsLoaded.trigger()
    await settle()
    expect(rangeCalls()).toHaveLength(1)
    state.currentView.value = 'dashboard'
    await settle()
    expect(rangeCalls()).toHaveLength(2)
  })

  it('a refused load keeps the previous events and shows nothing', async () => {
    state.dbPath.value = '/tmp/j.db'
    native.invoke.mockResolvedValueOnce([ev('2026-03-03', 0, 60, 1)])
    state.eventsLoaded.trigger()
    await settle()
    native.invoke.mockRejectedValueOnce('Database path not set')
    state.eventsLoaded.trigger()
    await settle()
    expect(dash.rangeEvents.value).toHaveLength(1)
    expect(state.toastState.value.visible).toBe(false)
  })

  it('of two overlapping loads the answer that arrives last wins', async () => {
    state.dbPath.value = '/tmp/j.db'
    let answerFirst
    native.invoke.mockReturnValueOnce(new Promise((resolve) => (answerFirst = resolve)))
    native.invoke.mockResolvedValueOnce([ev('2026-03-03', 0, 30, 2)])
    state.eventsLoaded.trigger()
    await settle()
    state.eventsLoaded.trigger()
    await settle()
    answerFirst([ev('2026-03-03', 0, 60, 1)])
    await settle()
    expect(dash.rangeEvents.value[0].main_tag_id).toBe(1)
  })
})

describe('the view', () => {
  beforeEach(() => {
    state.tagList.value = tags
  })

  it('without events: two 0m cards, an empty bar, no legend, the empty text; 7 natural and 1 recorded day', async () => {
    const wrapper = mountDashboard()
    await wrapper.get('[data-testid="range-7days"]').trigger('click')
    await settle()
    expect(texts(wrapper, 'total')).toEqual(['0m'])
    expect(texts(wrapper, 'daily-average')).toEqual(['0m'])
    expect(wrapper.findAll('[data-testid="share-segment"]')).toHaveLength(0)
    expect(wrapper.findAll('[data-testid="legend-entry"]')).toHaveLength(0)
    expect(wrapper.get('[data-testid="empty"]').text()).toBe('该时间范围内没有记录数据')
    expect(wrapper.get('[data-testid="basis-natural"]').text()).toBe('自然天数 (7天)')
    expect(wrapper.get('[data-testid="basis-recorded"]').text()).toBe('记录天数 (1天)')
  })

  it('"today" hides the basis switch and averages over the one day whatever the basis', async () => {
    dash.averageBasis.value = 'recorded'
    dash.rangeEvents.value = [ev('2026-03-03', 0, 135, 1)]
    const wrapper = mountDashboard()
    await settle()
    expect(wrapper.find('[data-testid="basis-natural"]').exists()).toBe(false)
    expect(texts(wrapper, 'total')).toEqual(['2h 15m'])
    expect(texts(wrapper, 'daily-average')).toEqual(['2h 15m'])
  })

  it('shows shares rounded like toFixed, sub rows in order and names looked up at display time', async () => {
    dash.rangeMode.value = '7days'
    dash.averageBasis.value = 'recorded'
    dash.rangeEvents.value = [
      ev('2026-03-01', 0, 10, 2, 4), // 学习: one eighth of 80 minutes
      ev('2026-03-01', 10, 30, 1, 3),
      ev('2026-03-02', 30, 80, 1),
    ]
    const wrapper = mountDashboard()
    await settle()
    expect(texts(wrapper, 'legend-entry')).toEqual(['工作 88%', '学习 13%'])
    expect(texts(wrapper, 'detail-name')).toEqual(['工作', '学习'])
    expect(texts(wrapper, 'detail-total')).toEqual(['1h 10m', '10m'])
    expect(texts(wrapper, 'detail-share')).toEqual(['占比 87.5%', '占比 12.5%'])
    expect(texts(wrapper, 'detail-average')).toEqual(['日均 35m', '日均 5m'])
    expect(texts(wrapper, 'sub-name')).toEqual(['编码', '阅读'])
    expect(texts(wrapper, 'sub-total')).toEqual(['20m', '10m'])
    const segments = wrapper.findAll('[data-testid="share-segment"]')
    expect(segments.map((s) => s.attributes('title'))).toEqual(['工作 87.5%', '学习 12.5%'])
    expect(segments[1].attributes('style')).toContain('width: 12.5%')
    expect(wrapper.find('[data-testid="empty"]').exists()).toBe(false)

    state.tagList.value = tags.map((tag) => (tag.id === 1 ? { ...tag, name: '上班' } : tag))
    await settle()
    expect(texts(wrapper, 'detail-name')).toEqual(['上班', '学习'])
  })

  it('events of zero length list their tags at 0m and 0.0% and leave the bar empty', async () => {
    dash.rangeEvents.value = [ev('2026-03-03', 600, 600, 1)]
    const wrapper = mountDashboard()
    await settle()
    expect(texts(wrapper, 'detail-total')).toEqual(['0m'])
    expect(texts(wrapper, 'detail-share')).toEqual(['占比 0.0%'])
    expect(wrapper.get('[data-testid="share-segment"]').attributes('style')).toContain('width: 0%')
    expect(wrapper.find('[data-testid="empty"]').exists()).toBe(false)
  })

  it('keeps mode, custom dates and basis when it is made anew after a view switch', async () => {
    const first = mountDashboard()
    await first.get('[data-testid="range-custom"]').trigger('click')
    await first.get('[data-testid="basis-recorded"]').trigger('click')
    dash.customStart.value = '2026-01-05'
    first.unmount()
    mounted.length = 0
    const second = mountDashboard()
    await settle()
    expect(second.get('[data-testid="range-custom"]').attributes('data-active')).toBe('true')
    expect(second.get('[data-testid="basis-recorded"]').attributes('data-active')).toBe('true')
    expect(second.get('[data-testid="start-date"]').text()).toBe('从 2026-01-05')
  })
})

describe('custom range calendars', () => {
  const title = (wrapper, which) => wrapper.get(`[data-testid="${which}-calendar"] [data-testid="calendar-title"]`).text()
  const pick = (wrapper, which, day) =>
    wrapper
      .findAll(`[data-testid="${which}-calendar"] [data-testid="day-cell"] button`)
      .find((b) => b.text() === String(day))
      .trigger('click')

  beforeEach(async () => {
    native.invoke.mockResolvedValue([])
    state.dbPath.value = '/tmp/j.db'
    dash.rangeMode.value = 'custom'
    dash.customStart.value = '2026-01-20'
    await settle()
  })

  it('open on the month of their own date, each one-edge aligned, 18rem wide, above the page', async () => {
    const wrapper = mountDashboard()
    await wrapper.get('[data-testid="start-date"]').trigger('click')
    expect(title(wrapper, 'start')).toBe('2026年 1月')
    const startStyle = wrapper.get('[data-testid="start-calendar"]').attributes('style')
    expect(startStyle).toContain('width: 18rem')
    expect(startStyle).toContain('right: auto')
    expect(startStyle).toContain('z-index: 120')
    await wrapper.get('[data-testid="end-date"]').trigger('click')
    expect(wrapper.find('[data-testid="start-calendar"]').exists()).toBe(false)
    expect(title(wrapper, 'end')).toBe('2026年 3月')
    expect(wrapper.get('[data-testid="end-calendar"]').attributes('style')).toContain('left: auto')
  })

  it('a pick sets the date, closes the popup and reloads; the shown month is kept on reopening', async () => {
    const wrapper = mountDashboard()
    await wrapper.get('[data-testid="start-date"]').trigger('click')
    await wrapper.get('[data-testid="start-calendar"] [data-testid="previous-month"]').trigger('click')
    expect(title(wrapper, 'start')).toBe('2025年 12月')
    await pick(wrapper, 'start', 30)
    await settle()
    expect(dash.customStart.value).toBe('2025-12-30')
    expect(wrapper.find('[data-testid="start-calendar"]').exists()).toBe(false)
    expect(rangeCalls().at(-1)).toEqual(['2025-12-30', '2026-03-03'])
    await wrapper.get('[data-testid="start-date"]').trigger('click')
    expect(title(wrapper, 'start')).toBe('2025年 12月')
    const chosen = wrapper.findAll('[data-testid="start-calendar"] button').filter((b) => b.classes().includes('bg-primary'))
    expect(chosen.map((b) => b.text())).toEqual(['30'])
  })

  it('a press outside a calendar closes it; a press inside keeps it', async () => {
    const wrapper = mountDashboard()
    await wrapper.get('[data-testid="end-date"]').trigger('click')
    wrapper.get('[data-testid="end-calendar"] [data-testid="calendar-title"]').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('[data-testid="end-calendar"]').exists()).toBe(true)
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('[data-testid="end-calendar"]').exists()).toBe(false)
  })

  it('a start after the end is accepted: no events, both day counts 1', async () => {
    const wrapper = mountDashboard()
    dash.customStart.value = '2026-03-10'
    await settle()
    expect(rangeCalls().at(-1)).toEqual(['2026-03-10', '2026-03-03'])
    expect(wrapper.get('[data-testid="basis-natural"]').text()).toBe('自然天数 (1天)')
    expect(wrapper.get('[data-testid="basis-recorded"]').text()).toBe('记录天数 (1天)')
    expect(wrapper.find('[data-testid="empty"]').exists()).toBe(true)
  })
})
