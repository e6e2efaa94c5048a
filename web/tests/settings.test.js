import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { commands, fake, resetFake, settle, useFakeClock } from './fakeNative.js'
import { expectClosesOnItsButtonAndBackdrop } from './dialogFrame.js'
import * as state from '../src/state.js'
import SettingsModal from '../src/components/SettingsModal.vue'
import App from '../src/App.vue'

const sqlite = [{ name: 'SQLite', extensions: ['db'] }]
let prefersDark = false

function mountSettings() {
  return mount(SettingsModal, { attachTo: document.body })
}

const html = () => document.documentElement
const setKeys = () => fake.log.filter(([name]) => name === 'set').map(([, key, value]) => [key, value])

beforeEach(() => {
  resetFake()
  state.pageState.reset()
  useFakeClock()
  Object.assign(fake.store, { savePath: '/shots', dbPath: '/day.db', retainDays: 30, captureInterval: 60, theme: 'system' })
  state.savePath.value = '/shots'
  state.dbPath.value = '/day.db'
  state.retainDays.value = 30
  state.captureInterval.value = 60
  state.theme.value = 'system'
  html().className = ''
  prefersDark = false
  globalThis.matchMedia = vi.fn((query) => ({ matches: query === '(prefers-color-scheme: dark)' && prefersDark }))
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete globalThis.matchMedia
})

describe('settings dialog layout', () => {
  it('shows the five rows in order with the current values', () => {
    state.retainDays.value = 7
    const wrapper = mountSettings()
    const text = wrapper.text()
    const order = ['设置', '截图保存位置', '数据库文件', '主题设置', '截图间隔', '清理策略']
    expect(order.map((label) => text.indexOf(label))).toEqual([...order.map((label) => text.indexOf(label))].sort((a, b) => a - b))
    expect(wrapper.get('[data-testid="settings-save-path"]').element.value).toBe('/shots')
    expect(wrapper.get('[data-testid="settings-db-path"]').element.value).toBe('/day.db')
    expect(wrapper.get('[data-testid="settings-open-db"]').attributes('title')).toBe('打开现有')
    expect(wrapper.get('[data-testid="settings-new-db"]').attributes('title')).toBe('新建')
    expect(wrapper.get('[data-testid="interval-label"]').text()).toBe('60s')
    expect(wrapper.get('[data-testid="retention-label"]').text()).toBe('7天')
    const slider = (id) => wrapper.get(`[data-testid="${id}"]`).attributes()
    expect(slider('interval-slider')).toMatchObject({ min: '60', max: '600', step: '10' })
    expect(slider('retention-slider')).toMatchObject({ min: '1', max: '180', step: '1' })
    expect(['theme-light', 'theme-dark', 'theme-system'].map((id) => wrapper.get(`[data-testid="${id}"]`).text())).toEqual([
      '浅色',
      '深色',
      '跟随系统',
    ])
    expect(wrapper.get('[data-testid="theme-system"]').attributes('data-active')).toBe('true')
    expect(wrapper.get('[data-testid="theme-dark"]').attributes('data-active')).toBe('false')
  })

  it('asks to be closed by its x button and by a press on the backdrop', async () => {
    await expectClosesOnItsButtonAndBackdrop(mountSettings(), 'settings-modal', 'settings-close')
  })
})

describe('saveSettings', () => {
  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ])('a theme press (%s, system dark: %s) writes all five keys, sends both commands and applies it', async (value, dark, expected) => {
    prefersDark = dark
    if (value === 'light') html().classList.add('dark')
    const wrapper = mountSettings()
    await wrapper.get(`[data-testid="theme-${value}"]`).trigger('click')
    await settle()
    expect(fake.log).toEqual([
      ['loadStore', 'config.json'],
      ['set', 'savePath', '/shots'],
      ['set', 'dbPath', '/day.db'],
      ['set', 'retainDays', 30],
      ['set', 'captureInterval', 60],
      ['set', 'theme', value],
      ['save'],
      ['update_db_path', { path: '/day.db' }],
      ['update_interval', { seconds: 60 }],
    ])
    expect(html().classList.contains('dark')).toBe(expected)
    expect(wrapper.get(`[data-testid="theme-${value}"]`).attributes('data-active')).toBe('true')
  })

  it('two theme presses side by side leave the latest values in the file and on the page', async () => {
    // The first sequence opens the store slowly, so it saves after the second one.
    let opens = 0
    fake.slow = ([name]) => (name === 'loadStore' && opens++ === 0 ? 20 : 1)
    const wrapper = mountSettings()
    await wrapper.get('[data-testid="theme-dark"]').trigger('click')
    await wrapper.get('[data-testid="theme-light"]').trigger('click')
    await settle()
    expect(fake.log.filter(([name]) => name === 'save')).toHaveLength(2)
    expect(fake.saved.theme).toBe('light')
    expect(setKeys().filter(([key]) => key === 'theme')).toEqual([
      ['theme', 'light'],
      ['theme', 'light'],
    ])
    expect(commands().filter(([name]) => name === 'update_interval')).toHaveLength(2)
    expect(html().classList.contains('dark')).toBe(false)
  })

  it('takes a theme it does not know for "system" and writes it back unchanged', async () => {
    state.theme.value = 'sepia'
    prefersDark = true
    const wrapper = mountSettings()
    await wrapper.get('[data-testid="retention-slider"]').trigger('change')
    await settle()
    expect(fake.saved.theme).toBe('sepia')
    expect(html().classList.contains('dark')).toBe(true)
  })

  it.each([
    ['interval-slider', 'interval-label', state.captureInterval, '250', '250s', 'captureInterval'],
    ['retention-slider', 'retention-label', state.retainDays, '90', '90天', 'retainDays'],
  ])('%s follows while moving and saves only when released', async (slider, label, target, value, shown, key) => {
    const wrapper = mountSettings()
    const input = wrapper.get(`[data-testid="${slider}"]`)
    input.element.value = value
    await input.trigger('input')
    await settle()
    expect(target.value).toBe(Number(value))
    expect(wrapper.get(`[data-testid="${label}"]`).text()).toBe(shown)
    expect(fake.log).toEqual([])

    await input.trigger('change')
    await settle()
    expect(fake.saved[key]).toBe(Number(value))
    if (key === 'captureInterval') expect(commands()).toContainEqual(['update_interval', { seconds: 250 }])
  })

  it('ends silently at a refused update_db_path: no interval, no theme, the new value stays', async () => {
    fake.refusals.update_db_path = 'unable to open database file: /gone/day.db'
    fake.dialogs.push('/gone/day.db')
    const wrapper = mountSettings()
    await wrapper.get('[data-testid="settings-open-db"]').trigger('click')
    await settle()
    expect(state.dbPath.value).toBe('/gone/day.db')
    expect(fake.saved.dbPath).toBe('/gone/day.db')
    expect(commands().map(([name]) => name)).toEqual(['update_db_path'])

    state.theme.value = 'dark'
    await wrapper.get('[data-testid="interval-slider"]').trigger('change')
    await settle()
    expect(html().classList.contains('dark')).toBe(false)
    expect(state.toastState.value.visible).toBe(false)
  })

  it('ends at a store that cannot be opened: nothing is written or sent', async () => {
    fake.refusals.loadStore = 'Permission denied (os error 13)'
    const wrapper = mountSettings()
    await wrapper.get('[data-testid="theme-dark"]').trigger('click')
    await settle()
    expect(setKeys()).toEqual([])
    expect(commands()).toEqual([])
    expect(html().classList.contains('dark')).toBe(false)
  })
})

describe('settings dialog over the main window', () => {
  // The main window reads the stored values at start; the dialog shows and sends what it took.
  const stubs = { DayTimeline: { template: '<div />' }, StatsDashboard: { template: '<div />' } }

  it.each([
    [30, 60, '60', 30],
    [900, 900, '600', 365],
  ])('a stored interval of %s is shown and sent as %s', async (stored, used, sliderAt, days) => {
    Object.assign(fake.store, { captureInterval: stored, retainDays: days })
    fake.answers = { get_tags: [], get_events: [], get_reminders: [], get_pause_state: false, get_timeline: [] }
    const app = mount(App, { attachTo: document.body, global: { stubs } })
    await settle()
    expect(commands()).toContainEqual(['update_interval', { seconds: used }])
    await app.get('[data-testid="settings"]').trigger('click')
    expect(app.get('[data-testid="interval-label"]').text()).toBe(`${used}s`)
    expect(app.get('[data-testid="interval-slider"]').element.value).toBe(sliderAt)

    fake.log = []
    await app.get('[data-testid="theme-dark"]').trigger('click')
    await settle()
    expect(fake.saved).toMatchObject({ captureInterval: used, retainDays: days, theme: 'dark' })
    expect(commands()).toEqual([
      ['update_db_path', { path: '/day.db' }],
      ['update_interval', { seconds: used }],
    ])
    await app.get('[data-testid="settings-close"]').trigger('click')
    expect(app.find('[data-testid="settings-modal"]').exists()).toBe(false)
    app.unmount()
  })
})

describe('path rows of the settings dialog', () => {
  it.each([
    ['settings-pick-folder', ['openDialog', { directory: true }], '/other', 'savePath'],
    ['settings-open-db', ['openDialog', { directory: false, filters: sqlite }], '/old.db', 'dbPath'],
    ['settings-new-db', ['saveDialog', { filters: sqlite }], '/new.db', 'dbPath'],
  ])('%s puts the chosen path into effect', async (button, dialog, path, key) => {
    fake.dialogs.push(path)
    const wrapper = mountSettings()
    await wrapper.get(`[data-testid="${button}"]`).trigger('click')
    await settle()
    // (a statistics reload left by the test before may come first)
    expect(fake.log.find(([name]) => name.endsWith('Dialog'))).toEqual(dialog)
    expect(state[key].value).toBe(path)
    expect(fake.saved[key]).toBe(path)
    expect(commands()).toContainEqual(['update_db_path', { path: state.dbPath.value }])
  })

  it('a cancelled dialog changes and saves nothing', async () => {
    const wrapper = mountSettings()
    for (const button of ['settings-pick-folder', 'settings-open-db', 'settings-new-db']) {
      await wrapper.get(`[data-testid="${button}"]`).trigger('click')
    }
    await settle()
    expect(fake.log.map(([name]) => name)).toEqual(['openDialog', 'openDialog', 'saveDialog'])
    expect([state.savePath.value, state.dbPath.value]).toEqual(['/shots', '/day.db'])
  })
})
