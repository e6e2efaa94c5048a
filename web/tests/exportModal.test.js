import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'

// The shared stand-in, steered here through its mock functions.
vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { invoke, saveDialog } from '../src/native.js'
import { selectedDate, tagList, toastState } from '../src/state.js'
import ExportModal from '../src/components/ExportModal.vue'
import { useEdgeDrag } from '../src/composables/edgeDrag.js'
import { expectClosesOnItsButtonAndBackdrop } from './dialogFrame.js'
import { accessibleName } from './accessibleName.js'

const tags = [
  { id: 1, name: '工作', parent_id: null, color: '#FF9500' },
  { id: 2, name: '学习', parent_id: null, color: '#34C759' },
  { id: 3, name: '编码', parent_id: 1, color: '#FF9500' },
  { id: 4, name: '运动', parent_id: null, color: '#AF52DE' },
]

const events = [
  { id: 11, date: '2026-03-06', start_minute: 540, end_minute: 600, main_tag_id: 1, sub_tag_id: 3, content: '评审\n记录' },
  { id: 12, date: '2026-03-06', start_minute: 660, end_minute: 700, main_tag_id: 1, sub_tag_id: null, content: '' },
  { id: 13, date: '2026-03-07', start_minute: 60, end_minute: 120, main_tag_id: 2, sub_tag_id: null, content: '读"书"' },
  { id: 14, date: '2026-03-07', start_minute: 200, end_minute: 230, main_tag_id: 4, sub_tag_id: null, content: '跑步' },
]

// Commands answer from this table; a string under a name makes that call fail with it.
let answers
let clipboard

beforeEach(() => {
  // Only the clock is fixed, so that the default range is known; timers stay real.
  vi.useFakeTimers({ now: new Date(2026, 2, 7, 10, 0), toFake: ['Date'] })
  tagList.value = tags
  selectedDate.value = '2026-03-07'
  toastState.value = { message: '', type: 'success', visible: false }
  answers = { get_events_range: events, write_file: null }
  invoke.mockReset()
  invoke.mockImplementation(async (name) => {
    const answer = answers[name]
    if (typeof answer === 'string') throw answer
    return answer
  })
  saveDialog.mockReset()
  saveDialog.mockResolvedValue('/tmp/out.json')
  clipboard = { writeText: vi.fn(async () => {}) }
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true })
})

const mounted = []
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  vi.useRealTimers()
})

function mountModal() {
  const wrapper = mount(ExportModal, { attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

async function settle() {
  for (let i = 0; i < 5; i++) {
    await nextTick()
    await Promise.resolve()
  }
}

const press = async (wrapper, id) => {
  await wrapper.get(`[data-testid="${id}"]`).trigger('click')
  await settle()
}
const toast = () => (toastState.value.visible ? [toastState.value.message, toastState.value.type] : null)
const headers = (wrapper) => wrapper.findAll('[data-testid="header-cell"]').map((c) => c.text())
const rows = (wrapper) =>
  wrapper.findAll('[data-testid="preview-row"]').map((r) => r.findAll('[data-testid="cell-content"]').map((c) => c.element.textContent))
const chip = (wrapper, name) => wrapper.findAll('[data-testid="tag-chip"]').find((c) => c.text() === name)

describe('defaults and checks', () => {
  it('opens on a week back from now to the day shown with every main tag chosen', () => {
    const wrapper = mountModal()
    expect(wrapper.get('[data-testid="start-date"]').text()).toBe('2026-02-28')
    expect(wrapper.get('[data-testid="end-date"]').text()).toBe('2026-03-07')
    const chips = wrapper.findAll('[data-testid="tag-chip"]')
    expect(chips.map((c) => [c.text(), c.attributes('data-selected')])).toEqual([
      ['工作', 'true'],
      ['学习', 'true'],
      ['运动', 'true'],
    ])
    expect(chips[0].attributes('style')).toBe('background-color: #FF9500; border-color: #FF9500; color: #fff;')
  })

  it('a chip press toggles its tag: outlined in the tag colour when off', async () => {
    const wrapper = mountModal()
    await chip(wrapper, '学习').trigger('click')
    expect(chip(wrapper, '学习').attributes('data-selected')).toBe('false')
    expect(chip(wrapper, '学习').attributes('style')).toBe('border-color: #34C759; color: #34C759;')
  })

  // A week back from 2026-03-07 is 2026-02-28: the day before it is the first refused end.
  it.each([
    ['generate-preview', '2026-02-20'],
    ['export-json', '2026-02-20'],
    ['generate-preview', '2026-02-27'],
    ['export-json', '2026-02-27'],
  ])('%s stops when the day shown, %s, lies more than a week back', async (action, shown) => {
    selectedDate.value = shown
    const wrapper = mountModal()
    await press(wrapper, action)
    expect(toast()).toEqual(['开始日期不能晚于结束日期', 'error'])
    expect(invoke).not.toHaveBeenCalled()
    expect(saveDialog).not.toHaveBeenCalled()
  })

  it.each(['generate-preview', 'export-json'])('%s stops without a chosen main tag', async (action) => {
    const wrapper = mountModal()
    for (const name of ['工作', '学习', '运动']) await chip(wrapper, name).trigger('click')
    await press(wrapper, action)
    expect(toast()).toEqual(['请至少选择一个主标签', 'error'])
    expect(invoke).not.toHaveBeenCalled()
  })

  it('closes on its close button and on a press on the backdrop, not on a click inside the panel', async () => {
    await expectClosesOnItsButtonAndBackdrop(mountModal(), 'export-modal', 'export-close')
  })

  it('names every button, the icon-only ones too', async () => {
    const wrapper = mountModal()
    await press(wrapper, 'generate-preview')
    const unnamed = wrapper.findAll('button').filter((button) => accessibleName(button.element) === '')
    expect(unnamed.map((button) => button.attributes('data-testid'))).toEqual([])
  })

  it('stays open when a column drag of the table is let go over the backdrop', async () => {
    const wrapper = mountModal()
    await press(wrapper, 'generate-preview')
    const handle = wrapper.get('[data-testid="column-handle"]')
    await handle.trigger('mousedown', { clientX: 200 })
    document.dispatchEvent(new MouseEvent('mouseup', { clientX: 900 }))
    await wrapper.get('[data-testid="export-modal"]').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
  })
})

describe('preview table', () => {
  async function generated(configure = () => {}) {
    const wrapper = mountModal()
    await configure(wrapper)
    await press(wrapper, 'generate-preview')
    return wrapper
  }

  it('has a row per date, newest first, cells of lines by start minute, and the default sizes', async () => {
    const wrapper = await generated()
    expect(invoke).toHaveBeenCalledWith('get_events_range', { startDate: '2026-02-28', endDate: '2026-03-07' })
    expect(headers(wrapper)).toEqual(['日期', '工作', '学习', '运动'])
    const table = rows(wrapper)
    expect(table).toHaveLength(8)
    expect(table.slice(0, 2)).toEqual([
      ['2026-03-07', '', '04:00-05:00 读"书"', '06:20-06:50 跑步'],
      ['2026-03-06', '12:00-13:00 编码 评审 记录\n14:00-14:40', '', ''],
    ])
    expect(table.at(-1)).toEqual(['2026-02-28', '', '', ''])
    const widths = wrapper.findAll('[data-testid="header-cell"]').map((c) => c.attributes('style'))
    expect(widths).toEqual(['width: 150px;', 'width: 200px;', 'width: 200px;', 'width: 200px;'])
    expect(wrapper.get('[data-testid="cell-content"]').attributes('style')).toContain('height: 68px')
  })

  it('the order switch flips the rows at once and survives a new generation', async () => {
    const wrapper = await generated()
    expect(wrapper.get('[data-testid="preview-order"]').text()).toBe('倒序 (由近及远)')
    await press(wrapper, 'preview-order')
    expect(wrapper.get('[data-testid="preview-order"]').text()).toBe('正序 (由远及近)')
    expect(rows(wrapper)[0][0]).toBe('2026-02-28')
    await press(wrapper, 'generate-preview')
    expect(rows(wrapper)[0][0]).toBe('2026-02-28')
  })

  it('one day gives one row; a failed fetch keeps the table as it was', async () => {
    vi.setSystemTime(new Date(2026, 2, 14, 10, 0))
    const wrapper = await generated()
    expect(rows(wrapper).map((row) => row[0])).toEqual(['2026-03-07'])
    answers.get_events_range = 'database is locked'
    await press(wrapper, 'generate-preview')
    expect(toast()).toEqual(['获取数据失败: database is locked', 'error'])
    expect(rows(wrapper)).toHaveLength(1)
  })

  it('follows the selection at once: a tag switched off and on again becomes the last, empty column', async () => {
    const wrapper = await generated()
    await chip(wrapper, '工作').trigger('click')
    await chip(wrapper, '工作').trigger('click')
    expect(headers(wrapper)).toEqual(['日期', '学习', '运动', '工作'])
    expect(rows(wrapper)[1]).toEqual(['2026-03-06', '', '', '12:00-13:00 编码 评审 记录\n14:00-14:40'])
    expect(wrapper.findAll('[data-testid="header-cell"]')[3].attributes('style')).toBe('width: 200px;')
  })

  it('with every tag deselected keeps only the date column; copies work, a new generation stops', async () => {
    const wrapper = await generated()
    for (const name of ['工作', '学习', '运动']) await chip(wrapper, name).trigger('click')
    expect(headers(wrapper)).toEqual(['日期'])
    await press(wrapper, 'copy-table')
    expect(clipboard.writeText.mock.calls[0][0]).toMatch(/^日期\n2026-03-07\n.*2026-02-28\n$/s)
    await press(wrapper, 'generate-preview')
    expect(toast()).toEqual(['请至少选择一个主标签', 'error'])
    expect(rows(wrapper)).toHaveLength(8)
  })

  it('copies the whole table and single columns with their toasts', async () => {
    const wrapper = await generated(async (w) => {
      await chip(w, '运动').trigger('click')
    })
    await press(wrapper, 'copy-table')
    const [table] = clipboard.writeText.mock.calls[0]
    expect(table.split('\n').slice(0, 3)).toEqual(['日期\t工作\t学习', '2026-03-07\t\t"04:00-05:00 读""书"""', '2026-03-06\t"12:00-13:00 编码 评审 记录'])
    expect(table.endsWith('2026-02-28\t\t\n')).toBe(true)
    expect(toast()).toEqual(['表格已复制，可直接粘贴到 Excel', 'success'])

    const copyButtons = wrapper.findAll('[data-testid="copy-column"]')
    expect(copyButtons.map((b) => b.attributes('title'))).toEqual(['复制此列', '复制此列', '复制此列'])
    await copyButtons[1].trigger('click')
    await settle()
    expect(clipboard.writeText.mock.calls[1][0]).toBe('\n"12:00-13:00 编码 评审 记录\n14:00-14:40"\n\n\n\n\n\n')
    expect(toast()).toEqual(['列数据已复制', 'success'])
    await copyButtons[0].trigger('click')
    await settle()
    expect(clipboard.writeText.mock.calls[2][0]).toBe(
      '2026-03-07\n2026-03-06\n2026-03-05\n2026-03-04\n2026-03-03\n2026-03-02\n2026-03-01\n2026-02-28',
    )
  })

  it('a refused clipboard write shows 复制失败', async () => {
    const wrapper = await generated()
    clipboard.writeText.mockRejectedValueOnce(new Error('NotAllowedError'))
    await press(wrapper, 'copy-table')
    expect(toast()).toEqual(['复制失败', 'error'])
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })
    await wrapper.findAll('[data-testid="copy-column"]')[0].trigger('click')
    await settle()
    expect(toast()).toEqual(['复制失败', 'error'])
  })

  it('drags a column to its 120 px minimum and a row to 48 px; a new generation resets the sizes', async () => {
    const wrapper = await generated()
    const column = wrapper.findAll('[data-testid="column-handle"]')[1]
    await column.trigger('mousedown', { clientX: 500 })
    expect(wrapper.get('[data-testid="preview-table"]').classes()).toContain('select-none')
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 560 }))
    await nextTick()
    expect(wrapper.findAll('[data-testid="header-cell"]')[1].attributes('style')).toBe('width: 260px;')
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }))
    await nextTick()
    expect(wrapper.findAll('[data-testid="header-cell"]')[1].attributes('style')).toBe('width: 120px;')
    document.dispatchEvent(new MouseEvent('mouseup'))
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 900 }))
    await nextTick()
    expect(wrapper.findAll('[data-testid="header-cell"]')[1].attributes('style')).toBe('width: 120px;')
    expect(wrapper.get('[data-testid="preview-table"]').classes()).not.toContain('select-none')

    const row = wrapper.findAll('[data-testid="preview-row"]')[0]
    await row.findAll('[data-testid="row-handle"]')[2].trigger('mousedown', { clientY: 400 })
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 100 }))
    document.dispatchEvent(new MouseEvent('mouseup'))
    await nextTick()
    const heights = row.findAll('[data-testid="cell-content"]').map((c) => c.attributes('style'))
    expect(heights.every((style) => style.includes('height: 16px'))).toBe(true)

    await press(wrapper, 'generate-preview')
    expect(wrapper.findAll('[data-testid="header-cell"]')[1].attributes('style')).toBe('width: 200px;')
    expect(wrapper.findAll('[data-testid="cell-content"]')[0].attributes('style')).toContain('height: 68px')
  })

  it('a column added after the generation starts a drag from 120 px', async () => {
    const wrapper = await generated(async (w) => {
      await chip(w, '运动').trigger('click')
    })
    await chip(wrapper, '运动').trigger('click')
    expect(wrapper.findAll('[data-testid="header-cell"]')[3].attributes('style')).toBeUndefined()
    await wrapper.findAll('[data-testid="column-handle"]')[3].trigger('mousedown', { clientX: 10 })
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 40 }))
    document.dispatchEvent(new MouseEvent('mouseup'))
    await nextTick()
    expect(wrapper.findAll('[data-testid="header-cell"]')[3].attributes('style')).toBe('width: 150px;')
  })
})

describe('edge drag', () => {
  it('a drag still held when its scope goes away stops following the pointer and is no longer under way', () => {
    const sizes = ref({})
    const scope = effectScope(true)
    const drag = scope.run(() => useEdgeDrag())
    drag.start(new MouseEvent('mousedown'), { kind: 'row', key: 'a', sizes, minimum: 10, position: 100, size: 50 })
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 130 }))
    expect([sizes.value, drag.isDragging.value]).toEqual([{ a: 80 }, true])
    scope.stop()
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 400 }))
    expect([sizes.value, drag.isDragging.value]).toEqual([{ a: 80 }, false])
  })
})

describe('JSON export', () => {
  it('writes the chosen events through the save dialog with the JSON filter and default name', async () => {
    const wrapper = mountModal()
    await chip(wrapper, '学习').trigger('click')
    await chip(wrapper, '运动').trigger('click')
    await press(wrapper, 'export-json')
    expect(saveDialog).toHaveBeenCalledWith({
      filters: [{ name: 'JSON', extensions: ['json'] }],
      defaultPath: 'quen-lory-export-2026-02-28-to-2026-03-07.json',
    })
    const write = invoke.mock.calls.find(([name]) => name === 'write_file')[1]
    expect(write.path).toBe('/tmp/out.json')
    expect(JSON.parse(write.content).map((e) => [e.id, e.main_tag_name, e.sub_tag_name, e.start_time_str])).toEqual([
      [11, '工作', '编码', '12:00'],
      [12, '工作', '', '14:00'],
    ])
    expect(write.content).toContain('\n    "content": "评审\\n记录",\n')
    expect(toast()).toEqual(['导出成功', 'success'])
    expect(wrapper.emitted('close')).toBeUndefined()
  })

  it('a range without events writes []', async () => {
    answers.get_events_range = []
    const wrapper = mountModal()
    await press(wrapper, 'export-json')
    expect(invoke).toHaveBeenLastCalledWith('write_file', { path: '/tmp/out.json', content: '[]' })
  })

  it('cancelling the save dialog writes nothing and says nothing', async () => {
    saveDialog.mockResolvedValue(null)
    const wrapper = mountModal()
    await press(wrapper, 'export-json')
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['get_events_range'])
    expect(toast()).toBeNull()
  })

  it.each([
    ['the fetch', () => (answers.get_events_range = 'database is locked'), '导出失败: database is locked'],
    ['the dialog', () => saveDialog.mockRejectedValue('dialog unavailable'), '导出失败: dialog unavailable'],
    [
      'the write',
      () => (answers.write_file = 'No such file or directory (os error 2)'),
      '导出失败: No such file or directory (os error 2)',
    ],
  ])('a failure of %s is reported', async (_, fail, message) => {
    fail()
    const wrapper = mountModal()
    await press(wrapper, 'export-json')
    expect(toast()).toEqual([message, 'error'])
  })
})

describe('calendars', () => {
  it('open on their own months, pick only their date and close on an outside press', async () => {
    const wrapper = mountModal()
    await press(wrapper, 'start-date')
    const start = wrapper.get('[data-testid="start-calendar"]')
    expect(start.get('[data-testid="calendar-title"]').text()).toBe('2026年 2月')
    expect(start.attributes('style')).toContain('z-index: 120')
    await press(wrapper, 'end-date')
    expect(wrapper.find('[data-testid="start-calendar"]').exists()).toBe(false)
    const end = wrapper.get('[data-testid="end-calendar"]')
    expect(end.get('[data-testid="calendar-title"]').text()).toBe('2026年 3月')
    await end.findAll('[data-testid="day-cell"] button').find((b) => b.text() === '5').trigger('click')
    expect(wrapper.get('[data-testid="end-date"]').text()).toBe('2026-03-05')
    expect(wrapper.find('[data-testid="end-calendar"]').exists()).toBe(false)
    expect(selectedDate.value).toBe('2026-03-07')

    await press(wrapper, 'start-date')
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('[data-testid="start-calendar"]').exists()).toBe(false)
  })
})
