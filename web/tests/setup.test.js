import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { commands, fake, resetFake, settle, useFakeClock } from './fakeNative.js'
import * as state from '../src/state.js'
import FirstRunSetup from '../src/components/FirstRunSetup.vue'
import { accessibleName } from './accessibleName.js'

const sqlite = [{ name: 'SQLite', extensions: ['db'] }]

function mountSetup() {
  return mount(FirstRunSetup, { attachTo: document.body })
}

// Chooses both paths through the dialogs, as a user would.
async function choosePaths(wrapper, folder = '/home/u/shots', database = '/home/u/day.db') {
  fake.dialogs.push(folder)
  await wrapper.get('[data-testid="setup-pick-folder"]').trigger('click')
  await settle()
  fake.dialogs.push(database)
  await wrapper.get('[data-testid="setup-open-db"]').trigger('click')
  await settle()
}

beforeEach(() => {
  resetFake()
  state.pageState.reset()
  useFakeClock()
  fake.answers = { get_tags: [{ id: 1, name: '工作', parent_id: null, color: '#007AFF' }], get_events: [] }
  state.isConfigured.value = false
  state.savePath.value = ''
  state.dbPath.value = ''
  state.tagList.value = []
  state.dayEvents.value = []
  document.documentElement.className = ''
  // The system prefers dark: the first-run screen must stay light anyway.
  globalThis.matchMedia = vi.fn(() => ({ matches: true }))
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete globalThis.matchMedia
})

describe('first-run screen', () => {
  it('shows the title, both rows with their placeholders and a disabled start button', () => {
    const wrapper = mountSetup()
    expect(wrapper.text()).toContain('初始化设置')
    expect(wrapper.text()).toContain('截图保存目录')
    expect(wrapper.text()).toContain('数据库文件')
    expect(wrapper.get('[data-testid="setup-save-path"]').attributes('placeholder')).toBe('请选择目录...')
    expect(wrapper.get('[data-testid="setup-db-path"]').attributes('placeholder')).toBe('请选择或创建数据库文件...')
    const start = wrapper.get('[data-testid="setup-start"]')
    expect(start.text()).toBe('开始使用')
    expect(start.element.disabled).toBe(true)
    expect(start.classes()).toContain('disabled:opacity-50')
  })

  it('ties each label to its field and names its icon buttons', () => {
    const wrapper = mountSetup()
    const nameOf = (id) => accessibleName(wrapper.get(`[data-testid="${id}"]`).element)
    expect(['setup-save-path', 'setup-db-path', 'setup-pick-folder', 'setup-open-db', 'setup-new-db', 'setup-start'].map(nameOf)).toEqual([
      '截图保存目录',
      '数据库文件',
      '选择目录',
      '打开现有',
      '新建',
      '开始使用',
    ])
  })

  it.each([
    ['folder first', ['setup-pick-folder', '/shots'], ['setup-open-db', '/a.db']],
    ['database first', ['setup-new-db', '/new.db'], ['setup-pick-folder', '/shots']],
  ])('enables the start button once both paths are chosen (%s)', async (_, first, second) => {
    const wrapper = mountSetup()
    const start = () => wrapper.get('[data-testid="setup-start"]').element
    for (const [button, path] of [first, second]) {
      expect(start().disabled).toBe(true)
      fake.dialogs.push(path)
      await wrapper.get(`[data-testid="${button}"]`).trigger('click')
      await settle()
    }
    expect(start().disabled).toBe(false)
    // Choosing writes nothing: the file is first touched by the start button.
    expect(fake.log.filter(([name]) => name === 'loadStore' || name === 'set')).toEqual([])
  })

  it('asks each dialog for what its button needs and keeps the fields on cancel', async () => {
    const wrapper = mountSetup()
    await choosePaths(wrapper)
    await wrapper.get('[data-testid="setup-new-db"]').trigger('click')
    await settle()
    await wrapper.get('[data-testid="setup-pick-folder"]').trigger('click')
    await settle()
    expect(fake.log).toEqual([
      ['openDialog', { directory: true }],
      ['openDialog', { directory: false, filters: sqlite }],
      ['saveDialog', { filters: sqlite }],
      ['openDialog', { directory: true }],
    ])
    expect(state.savePath.value).toBe('/home/u/shots')
    expect(state.dbPath.value).toBe('/home/u/day.db')
    expect(wrapper.get('[data-testid="setup-db-path"]').element.value).toBe('/home/u/day.db')
  })

  it('ignores a dialog that could not be shown', async () => {
    const wrapper = mountSetup()
    fake.refusals.openDialog = 'no display'
    await wrapper.get('[data-testid="setup-pick-folder"]').trigger('click')
    await settle()
    expect(state.savePath.value).toBe('')
  })
})

describe('finishSetup', () => {
  it('writes the two paths, sends update_db_path and the interval on view, then loads the tags and the events', async () => {
    const wrapper = mountSetup()
    await choosePaths(wrapper)
    fake.log = []
    await wrapper.get('[data-testid="setup-start"]').trigger('click')
    await settle()

    expect(fake.log).toEqual([
      ['loadStore', 'config.json'],
      ['set', 'savePath', '/home/u/shots'],
      ['set', 'dbPath', '/home/u/day.db'],
      ['save'],
      ['update_db_path', { path: '/home/u/day.db' }],
      // the engine's own default is 30 s; the page shows 60 s
      ['update_interval', { seconds: 60 }],
      ['get_tags', {}],
      ['get_events', { date: state.selectedDate.value }],
    ])
    expect(fake.saved).toEqual({ savePath: '/home/u/shots', dbPath: '/home/u/day.db' })
    expect(state.isConfigured.value).toBe(true)
    expect(state.tagList.value).toHaveLength(1)
    // No theme: the page stays light although the system prefers dark.
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  it('keeps Setup when update_db_path is refused, and succeeds with another file', async () => {
    const wrapper = mountSetup()
    await choosePaths(wrapper, '/shots', '/etc/passwd')
    fake.refusals.update_db_path = 'file is not a database'
    await wrapper.get('[data-testid="setup-start"]').trigger('click')
    await settle()

    expect(state.isConfigured.value).toBe(false)
    expect(fake.saved).toEqual({ savePath: '/shots', dbPath: '/etc/passwd' })
    expect(commands().map(([name]) => name)).toEqual(['update_db_path'])
    expect(state.toastState.value.visible).toBe(false)

    delete fake.refusals.update_db_path
    fake.dialogs.push('/home/u/new.db')
    await wrapper.get('[data-testid="setup-new-db"]').trigger('click')
    await settle()
    await wrapper.get('[data-testid="setup-start"]').trigger('click')
    await settle()
    expect(state.isConfigured.value).toBe(true)
    expect(fake.saved.dbPath).toBe('/home/u/new.db')
  })

  it('stops at a store that cannot be saved: nothing is sent', async () => {
    const wrapper = mountSetup()
    await choosePaths(wrapper)
    fake.refusals.save = 'Permission denied (os error 13)'
    await wrapper.get('[data-testid="setup-start"]').trigger('click')
    await settle()
    expect(commands()).toEqual([])
    expect(state.isConfigured.value).toBe(false)
  })

  it('leaves the layout to open when a load after the switch fails', async () => {
    const wrapper = mountSetup()
    await choosePaths(wrapper)
    fake.refusals.get_tags = 'no such table: tags'
    await wrapper.get('[data-testid="setup-start"]').trigger('click')
    await settle()
    expect(state.isConfigured.value).toBe(true)
    expect(commands().map(([name]) => name)).toEqual(['update_db_path', 'update_interval', 'get_tags'])
  })
})
