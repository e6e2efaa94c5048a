import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { isPermissionGranted, requestPermission, sendNotification } from '../src/native.js'
import { fake, resetFake, settle, useFakeClock } from './fakeNative.js'
import * as state from '../src/state.js'
import App from '../src/App.vue'
import { accessibleName } from './accessibleName.js'

// The timeline is another component with tests of its own; here it only takes the room.
const TimelineStub = {
  name: 'DayTimeline',
  setup: () => () => h('div', { 'data-testid': 'timeline' }),
}

const mounted = []
function mountApp() {
  const wrapper = mount(App, { attachTo: document.body, global: { stubs: { DayTimeline: TimelineStub } } })
  mounted.push(wrapper)
  return wrapper
}

// Runs the microtasks queued so far.
async function drain() {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

function preferDark(dark) {
  window.matchMedia = (query) => ({ matches: dark && query === '(prefers-color-scheme: dark)', media: query })
}

const today = '2026-12-21'
const readsBothPaths = [
  ['loadStore', 'config.json'],
  ['get', 'savePath'],
  ['get', 'dbPath'],
]

beforeEach(() => {
  state.pageState.reset()
  resetFake()
  useFakeClock()
  fake.answers = { get_pause_state: true, get_timeline: [], get_tags: [], get_events: [], get_reminders: [], get_events_range: [] }
  vi.clearAllMocks()
  state.isConfigured.value = false
  state.savePath.value = ''
  state.dbPath.value = ''
  state.retainDays.value = 30
  state.captureInterval.value = 60
  state.timelineZoom.value = 1.5
  state.theme.value = 'system'
  state.isPaused.value = false
  state.selectedDate.value = today
  state.currentMinute.value = -1
  state.currentView.value = 'dashboard'
  state.dayReminders.value = []
  state.previewShot.value = null
  state.pinnedShot.value = null
  state.toastState.value = { message: '', type: 'success', visible: false }
  document.documentElement.classList.remove('dark')
  preferDark(false)
})

afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  vi.useRealTimers()
})

describe('start-up', () => {
  it('with both paths stored, runs every step in order, each after the one before', async () => {
    fake.slow = true
    fake.store = {
      savePath: '/shots',
      dbPath: '/journal.db',
      retainDays: 7,
      captureInterval: 120,
      timelineZoom: 3,
      theme: 'dark',
    }
    const wrapper = mountApp()
    await settle()

    expect(fake.log).toEqual([
      ...readsBothPaths,
      ['get', 'retainDays'],
      ['get', 'captureInterval'],
      ['get', 'timelineZoom'],
      ['get', 'theme'],
      ['update_db_path', { path: '/journal.db' }],
      ['update_interval', { seconds: 120 }],
      ['get_pause_state', {}],
      ['get_timeline', { date: today, baseDir: '/shots' }],
      ['get_tags', {}],
      ['get_events', { date: today }],
      // the statistics reload once the day's events are in, beside the start sequence
      ['get_events_range', { startDate: today, endDate: today }],
      ['get_reminders', { date: today }],
      ['listen', 'pause-state-changed'],
      ['listen', 'refresh-timeline'],
    ])
    // Only the statistics' own load runs beside the sequence, while get_reminders is sent.
    expect(fake.overlaps).toEqual([['get_reminders', { date: today }]])
    expect([state.savePath.value, state.dbPath.value, state.retainDays.value, state.timelineZoom.value]).toEqual([
      '/shots',
      '/journal.db',
      7,
      3,
    ])
    expect(state.isPaused.value).toBe(true)
    // the start's timeline load centres the present minute
    expect(state.scrollToNowRequests.value).toBe(1)
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(wrapper.find('[data-testid="main-layout"]').exists()).toBe(true)

    // The two subscriptions: the pause state follows the tray, a capture reloads the timeline.
    fake.handlers['pause-state-changed']({ event: 'pause-state-changed', payload: false })
    expect(state.isPaused.value).toBe(false)
    fake.log = []
    fake.handlers['refresh-timeline']({ event: 'refresh-timeline', payload: null })
    expect(fake.log).toEqual([['get_timeline', { date: today, baseDir: '/shots' }]])
    await settle()
    // a capture's reload keeps the scroll where it is
    expect(state.scrollToNowRequests.value).toBe(1)

    wrapper.unmount()
    mounted.length = 0
    expect(fake.log.filter(([name]) => name === 'unlisten').map(([, event]) => event).sort()).toEqual([
      'pause-state-changed',
      'refresh-timeline',
    ])
  })

  it.each([
    ['no settings file', {}],
    ['only the screenshot folder', { savePath: '/shots' }],
    ['only the journal', { dbPath: '/journal.db' }],
    ['an empty journal path', { savePath: '/shots', dbPath: '' }],
    ['a folder that is not text', { savePath: 5, dbPath: '/journal.db' }],
  ])('with %s, shows Setup, sends no command and only subscribes', async (_, settings) => {
    fake.store = settings
    preferDark(true)
    const wrapper = mountApp()
    await settle()
    expect(fake.log).toEqual([
      ...readsBothPaths,
      ['listen', 'pause-state-changed'],
      ['listen', 'refresh-timeline'],
    ])
    expect(wrapper.find('[data-testid="setup"]').exists()).toBe(true)
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  // The screen is chosen once the paths are read: a configured start never shows the
  // first-run screen, not even while the store answers slowly.
  it.each([
    ['both paths stored', { savePath: '/shots', dbPath: '/journal.db' }, {}, 'main-layout'],
    ['no settings file', {}, {}, 'setup'],
    ['a store that cannot be read', { savePath: '/shots', dbPath: '/journal.db' }, { get: 'unreadable' }, 'setup'],
  ])('with %s, draws neither screen before the paths are read, then only the one it chose', async (_, settings, refusals, shown) => {
    fake.store = settings
    fake.refusals = refusals
    fake.slow = true
    const seen = new Set()
    const observer = new MutationObserver(() => {
      for (const testid of ['setup', 'main-layout']) if (document.querySelector(`[data-testid="${testid}"]`)) seen.add(testid)
    })
    observer.observe(document.body, { subtree: true, childList: true })
    const wrapper = mountApp()
    await nextTick()
    expect([wrapper.find('[data-testid="setup"]').exists(), wrapper.find('[data-testid="main-layout"]').exists()]).toEqual([false, false])
    await settle()
    observer.disconnect()
    expect(wrapper.find(`[data-testid="${shown}"]`).exists()).toBe(true)
    expect([...seen]).toEqual([shown])
  })

  // The layout replaces the first-run screen at once, in the stored palette, before the
  // journal is opened and before any list has arrived.
  it('with both paths stored, draws the main layout in the stored palette before anything is loaded', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db', theme: 'dark' }
    fake.answers.update_db_path = () => new Promise(() => {})
    const wrapper = mountApp()
    await settle()
    expect(fake.log.at(-1)).toEqual(['update_db_path', { path: '/journal.db' }])
    expect(wrapper.find('[data-testid="main-layout"]').exists()).toBe(true)
    expect(document.documentElement.classList.contains('dark')).toBe(true)
  })

  it('a refused update_db_path is shown, still puts the stored settings into effect, and the refresh button tries again', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db', captureInterval: 600, theme: 'dark' }
    fake.refusals.update_db_path = 'database is locked'
    fake.answers.get_timeline = [{ time: '10:00:00', path: '/shots/10-00-00.jpg', isNextDay: false }]
    const wrapper = mountApp()
    await settle()
    expect(fake.log.slice(readsBothPaths.length + 4)).toEqual([
      ['update_db_path', { path: '/journal.db' }],
      ['update_interval', { seconds: 600 }],
      ['get_pause_state', {}],
      ['get_timeline', { date: today, baseDir: '/shots' }],
      ['listen', 'pause-state-changed'],
      ['listen', 'refresh-timeline'],
    ])
    expect(state.toastState.value).toEqual({ message: '启动失败: database is locked', type: 'error', visible: true })
    expect(wrapper.find('[data-testid="main-layout"]').exists()).toBe(true)
    expect([state.captureInterval.value, state.isPaused.value, state.timelineItems.value.length]).toEqual([600, true, 1])
    expect(document.documentElement.classList.contains('dark')).toBe(true)

    // Still locked: the refresh tries the failed step again, shows its failure and loads what
    // it can.
    const sent = () => fake.log.map(([name]) => name).filter((name) => name !== 'get_events_range')
    fake.log = []
    state.toastState.value = { message: '', type: 'success', visible: false }
    await wrapper.find('[data-testid="refresh"]').trigger('click')
    await settle()
    expect(state.toastState.value.message).toBe('启动失败: database is locked')
    expect(sent()).toEqual([
      'update_db_path',
      'get_timeline',
      'get_events',
      'get_reminders',
    ])

    // Released: the journal opens, the tags come, and the day's lists follow.
    delete fake.refusals.update_db_path
    fake.answers.get_tags = [{ id: 1, name: '工作', parent_id: null, color: '#34C759' }]
    fake.answers.get_events = [{ id: 1, date: today, start_minute: 60, end_minute: 120, main_tag_id: 1, sub_tag_id: null, content: '' }]
    fake.log = []
    await wrapper.find('[data-testid="refresh"]').trigger('click')
    await settle()
    expect(sent()).toEqual([
      'update_db_path',
      'get_tags',
      'get_timeline',
      'get_events',
      'get_reminders',
    ])
    expect([state.tagList.value.length, state.dayEvents.value.length]).toEqual([1, 1])

    // Once all went through, the refresh reloads only the day.
    fake.log = []
    await wrapper.find('[data-testid="refresh"]').trigger('click')
    await settle()
    expect(sent()).toEqual(['get_timeline', 'get_events', 'get_reminders'])
  })

  it('a failing loader is shown and the subscriptions are made all the same', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    fake.refusals.get_events = 'no such table: events'
    mountApp()
    await settle()
    expect(state.toastState.value.message).toBe('启动失败: no such table: events')
    expect(fake.log.slice(-2)).toEqual([
      ['listen', 'pause-state-changed'],
      ['listen', 'refresh-timeline'],
    ])
  })

  it.each([
    [30, 60],
    [0, 60],
    [undefined, 60],
    [600, 600],
    [59, 60],
    [61, 61],
    ['120', 60],
  ])('a stored captureInterval of %s sends %s', async (stored, sent) => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db', captureInterval: stored }
    mountApp()
    await settle()
    expect(fake.log).toContainEqual(['update_interval', { seconds: sent }])
  })

  it.each([
    ['system', true, true],
    ['system', false, false],
    ['light', true, false],
    ['dark', false, true],
    ['sepia', true, false],
  ])('theme %s with a dark system %s is dark: %s', async (stored, systemDark, dark) => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db', theme: stored }
    preferDark(systemDark)
    mountApp()
    await settle()
    expect(document.documentElement.classList.contains('dark')).toBe(dark)
  })
})

describe('minute clock and reminders', () => {
  const reminder = (id, minute, content, isCompleted = false) => ({
    id,
    date: today,
    minute,
    content,
    is_completed: isCompleted,
  })

  it('ticks at once, then at the next whole minute, then every 60 s', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 10, 0, 30, 250) })
    mountApp()
    expect(state.currentMinute.value).toBe(420)
    await vi.advanceTimersByTimeAsync(29749)
    expect(state.currentMinute.value).toBe(420)
    await vi.advanceTimersByTimeAsync(1)
    expect(state.currentMinute.value).toBe(421)
    await vi.advanceTimersByTimeAsync(60000)
    expect(state.currentMinute.value).toBe(422)
    await vi.advanceTimersByTimeAsync(120000)
    expect(state.currentMinute.value).toBe(424)
  })

  it.each([
    { permission: 'granted', granted: true, requested: undefined, notifications: 2 },
    { permission: 'granted on request', granted: false, requested: 'granted', notifications: 2 },
    { permission: 'refused on request', granted: false, requested: 'denied', notifications: 0 },
  ])('two due reminders, permission $permission: one toast, $notifications notifications, one check per minute', async ({ granted, requested, notifications }) => {
    fake.permission = { granted, requested }
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 10, 0, 0) })
    state.dayReminders.value = [reminder(1, 421, '喝水'), reminder(2, 421, '站会'), reminder(3, 421, '已办', true)]
    mountApp()
    await vi.advanceTimersByTimeAsync(60000)
    await drain()

    expect(isPermissionGranted).toHaveBeenCalledTimes(1)
    expect(requestPermission).toHaveBeenCalledTimes(granted ? 0 : 1)
    expect(sendNotification.mock.calls).toEqual(
      [
        [{ title: '岚栖 提醒', body: '喝水' }],
        [{ title: '岚栖 提醒', body: '站会' }],
      ].slice(0, notifications),
    )
    expect(state.toastState.value).toEqual({ message: '⏰ 提醒: 站会', type: 'success', visible: true })

    // The same minute handed in again (a day change back and forth) announces nothing.
    state.selectedDate.value = '2026-12-22'
    await nextTick()
    state.selectedDate.value = today
    await nextTick()
    await drain()
    expect(isPermissionGranted).toHaveBeenCalledTimes(1)
  })

  // Due means the minute itself: a reminder of an earlier minute than the clock (one the
  // page was not open for) is never announced late, and a later one not early.
  it.each([
    ['a completed reminder of the minute', [reminder(1, 421, '已办', true)]],
    ['an open reminder of a later minute', [reminder(2, 500, '稍后')]],
    ['an open reminder of the minute before', [reminder(3, 419, '错过了')]],
    ['an open reminder of the first minute of the day', [reminder(4, 0, '早上')]],
  ])('%s asks for nothing', async (_, reminders) => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 10, 0, 0) })
    state.dayReminders.value = reminders
    mountApp()
    await vi.advanceTimersByTimeAsync(60000)
    await vi.advanceTimersByTimeAsync(60000)
    await drain()
    expect(state.currentMinute.value).toBe(422)
    expect(isPermissionGranted).not.toHaveBeenCalled()
    expect(sendNotification).not.toHaveBeenCalled()
    expect(state.toastState.value.visible).toBe(false)
  })

  it('a reminder of a day that is not the logical today is never announced', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 10, 0, 0) })
    state.selectedDate.value = '2026-12-20'
    state.dayReminders.value = [reminder(1, 421, '昨天的')]
    mountApp()
    await vi.advanceTimersByTimeAsync(60000)
    await drain()
    expect(state.currentMinute.value).toBe(-1)
    expect(isPermissionGranted).not.toHaveBeenCalled()
  })

  it.each([
    ['a past day, any open reminder', '2026-12-20', [reminder(1, 1400, 'a')], 'rgb(255, 59, 48)'],
    ['today, a passed minute', today, [reminder(1, 419, 'a'), reminder(2, 900, 'b')], 'rgb(255, 59, 48)'],
    ['today, the present minute', today, [reminder(1, 420, 'a')], 'rgb(0, 122, 255)'],
    ['a later day', '2026-12-22', [reminder(1, 0, 'a')], 'rgb(0, 122, 255)'],
    ['only done reminders', '2026-12-20', [reminder(1, 0, 'a', true)], null],
    ['no reminders', today, [], null],
  ])('bell dot on %s', async (_, date, reminders, color) => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 10, 0, 0) })
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    state.selectedDate.value = date
    const wrapper = mountApp()
    await settle()
    state.dayReminders.value = reminders
    await nextTick()
    const dot = wrapper.find('[data-testid="bell-dot"]')
    expect(dot.exists() ? normalizeColor(dot.element.style.backgroundColor) : null).toBe(color)
  })

  it('at 03:00 the day on view stops being today and its open reminders turn overdue', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 22, 2, 59, 0) })
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    const wrapper = mountApp()
    await settle()
    state.dayReminders.value = [reminder(1, 1439, '收尾')]
    await nextTick()
    expect(state.currentMinute.value).toBe(1439)
    expect(normalizeColor(wrapper.find('[data-testid="bell-dot"]').element.style.backgroundColor)).toBe('rgb(0, 122, 255)')
    await vi.advanceTimersByTimeAsync(60000)
    expect(state.currentMinute.value).toBe(-1)
    expect(state.selectedDate.value).toBe(today)
    expect(normalizeColor(wrapper.find('[data-testid="bell-dot"]').element.style.backgroundColor)).toBe('rgb(255, 59, 48)')
  })
})

describe('day selection, pause and outside presses', () => {
  it('picking a day clears the day, reloads it and closes the calendar', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    fake.answers.get_events = [{ id: 5 }]
    const wrapper = mountApp()
    await settle()
    state.previewShot.value = { time: '10:00:00', path: '/a.jpg', isNextDay: false }
    state.pinnedShot.value = state.previewShot.value
    state.previewImage.value = 'data:image/jpeg;base64,AAAA'
    state.dayReminders.value = [{ id: 1 }]
    await wrapper.find('[data-testid="date-button"]').trigger('click')
    expect(wrapper.find('[data-testid="calendar-title"]').exists()).toBe(true)

    fake.log = []
    fake.slow = true
    const dayButton = wrapper.findAll('[data-testid="day-cell"] button').find((b) => b.text() === '24')
    await dayButton.trigger('click')
    expect(state.selectedDate.value.endsWith('-24')).toBe(true)
    expect(wrapper.find('[data-testid="calendar-title"]').exists()).toBe(false)
    expect([state.previewShot.value, state.pinnedShot.value, state.previewImage.value]).toEqual([null, null, ''])
    expect([state.dayEvents.value, state.dayReminders.value, state.timelineItems.value]).toEqual([[], [], []])
    // The three loads start together, none waiting for another.
    expect(fake.log.map(([name]) => name)).toEqual(['get_timeline', 'get_events', 'get_reminders', 'get_events_range'])
    await settle()
    expect(state.dayEvents.value).toEqual([{ id: 5 }])
  })

  it('a press outside the date button and calendar closes the calendar; one inside keeps it', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    const wrapper = mountApp()
    await settle()
    await wrapper.find('[data-testid="date-button"]').trigger('click')
    await wrapper.find('[data-testid="next-month"]').trigger('mousedown')
    await wrapper.find('[data-testid="next-month"]').trigger('click')
    expect(wrapper.find('[data-testid="month-calendar"]').exists()).toBe(true)
    await wrapper.find('[data-testid="main-title"]').trigger('mousedown')
    expect(wrapper.find('[data-testid="month-calendar"]').exists()).toBe(false)
  })

  it('the pause button takes the answer of toggle_pause and keeps the state on a refusal', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    fake.answers.get_pause_state = false
    const wrapper = mountApp()
    await settle()
    fake.answers.toggle_pause = true
    await wrapper.find('[data-testid="pause"]').trigger('click')
    await settle()
    expect(state.isPaused.value).toBe(true)
    fake.refusals.toggle_pause = 'broken'
    await wrapper.find('[data-testid="pause"]').trigger('click')
    await settle()
    expect(state.isPaused.value).toBe(true)
  })

  it('names every icon-only button, the pause button after the pause state', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    fake.answers.get_pause_state = false
    state.previewShot.value = { time: '10:00:00', path: '/shots/a.jpg', isNextDay: false }
    const wrapper = mountApp()
    await settle()
    await wrapper.find('[data-testid="view-preview"]').trigger('click')
    const names = () =>
      Object.fromEntries(
        ['pause', 'quick-add', 'tags', 'export', 'settings', 'refresh', 'enlarge', 'bell'].map((id) => {
          const button = wrapper.get(`[data-testid="${id}"]`).element
          return [id, [accessibleName(button), button.getAttribute('title')]]
        }),
      )
    expect(names()).toEqual({
      pause: ['暂停记录', '暂停记录'],
      'quick-add': ['新增事件', '新增事件'],
      tags: ['标签管理', '标签管理'],
      export: ['导出记录', '导出记录'],
      settings: ['设置', '设置'],
      refresh: ['刷新', '刷新'],
      enlarge: ['放大查看', '放大查看'],
      bell: ['提醒事项', '提醒事项'],
    })
    fake.handlers['pause-state-changed']({ event: 'pause-state-changed', payload: true })
    await nextTick()
    expect(names().pause).toEqual(['恢复记录', '恢复记录'])
    // No button of the window is left without a name.
    expect(wrapper.findAll('button').filter((button) => accessibleName(button.element) === '')).toEqual([])
  })

  it('names a newly previewed shot in the header at once, before its image arrives', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    const wrapper = mountApp()
    await settle()
    await wrapper.find('[data-testid="view-preview"]').trigger('click')
    const header = () => [
      wrapper.find('[data-testid="main-title"]').text(),
      wrapper.find('[data-testid="shot-badge"]').exists() ? wrapper.find('[data-testid="shot-badge"]').text() : null,
      wrapper.find('[data-testid="enlarge"]').exists(),
    ]
    const shotAt = (time) => ({ time, path: `/shots/day/${time}.jpg`, isNextDay: false })
    const answers = []
    fake.answers.get_image_base64 = () => new Promise((resolve) => answers.push(resolve))

    state.loadPreview(shotAt('10:00:00'))
    await nextTick()
    expect(header()).toEqual(['10:00:00', '预览中', true])
    answers.shift()('QUJD')
    await settle()

    // Pinned while the pinned shot's image is still being read: the header follows the pin.
    const next = shotAt('10:00:30')
    state.pinnedShot.value = next
    state.loadPreview(next)
    await nextTick()
    expect(header()).toEqual(['10:00:30', '已定格', true])

    state.pinnedShot.value = null
    await nextTick()
    expect(header()).toEqual(['10:00:30', '预览中', true])
    state.previewShot.value = null
    await nextTick()
    expect(header()).toEqual(['预览', null, false])
  })

  it('the statistics view is created anew on each switch; the preview stays', async () => {
    fake.store = { savePath: '/shots', dbPath: '/journal.db' }
    let created = 0
    const DashboardStub = {
      name: 'StatsDashboard',
      setup: () => {
        created += 1
        return () => h('div', { 'data-testid': 'dashboard' })
      },
    }
    const wrapper = mount(App, { global: { stubs: { DayTimeline: TimelineStub, StatsDashboard: DashboardStub } } })
    mounted.push(wrapper)
    await settle()
    await wrapper.find('[data-testid="view-preview"]').trigger('click')
    expect(wrapper.find('[data-testid="dashboard"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="preview"]').isVisible()).toBe(true)
    expect(wrapper.find('[data-testid="main-title"]').text()).toBe('预览')
    await wrapper.find('[data-testid="view-dashboard"]').trigger('click')
    expect(wrapper.find('[data-testid="preview"]').exists()).toBe(true)
    expect(wrapper.find('[data-testid="main-title"]').text()).toBe('时间分析')
    expect(created).toBe(2)
  })
})

function normalizeColor(color) {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color)
  if (!hex) return color.replace(/\s+/g, ' ')
  return `rgb(${hex.slice(1).map((part) => parseInt(part, 16)).join(', ')})`
}
