import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import * as state from '../src/state.js'
import ShotPreview from '../src/components/ShotPreview.vue'
import ImageViewer from '../src/components/ImageViewer.vue'
import EventEditor from '../src/components/EventEditor.vue'
import { quickAddEvent } from '../src/planner.js'
import { expectClosesOnItsButtonAndBackdrop } from './dialogFrame.js'
import { $, $$, callsOf, mountTimeline, fake, resetAll, unmountAll } from './timeline.fixture.js'

const tags = [
  { id: 1, name: '工作', parent_id: null, color: '#34C759' },
  { id: 2, name: '学习', parent_id: null, color: '#AF52DE' },
  { id: 3, name: '编码', parent_id: 1, color: '#34C759' },
  { id: 4, name: '会议', parent_id: 1, color: '#34C759' },
  { id: 5, name: '休息', parent_id: null, color: '' },
]

const event = (id, start_minute, end_minute, extra = {}) => ({
  id,
  date: '2026-12-20',
  start_minute,
  end_minute,
  main_tag_id: 1,
  sub_tag_id: null,
  content: '',
  ...extra,
})

const click = async (testid, index = 0) => {
  $$(testid)[index].dispatchEvent(new MouseEvent('click', { bubbles: true }))
  await flushPromises()
}

const typeNote = async (text) => {
  const note = $('editor-note')
  note.value = text
  note.dispatchEvent(new Event('input'))
  await flushPromises()
}

const keyInNote = async (init) => {
  const key = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: 'Enter', ...init })
  $('editor-note').dispatchEvent(key)
  await flushPromises()
  return key
}

beforeEach(() => {
  resetAll()
  state.tagList.value = tags
})
afterEach(unmountAll)

describe('event blocks and reminder marks', () => {
  it('draws each event at its minutes in its main tag colour, in list order', async () => {
    state.dayEvents.value = [event(1, 60, 120), event(2, 90, 100, { main_tag_id: 2 }), event(3, 10, 20, { main_tag_id: 99 })]
    const { wrapper } = mountTimeline()
    const blocks = wrapper.findAll('[data-testid="event-block"]')
    expect(blocks.map((block) => block.attributes('style'))).toEqual([
      'top: 90px; height: 90px; background-color: #34C75950; border-left-color: #34C759;',
      'top: 135px; height: 15px; background-color: #AF52DE50; border-left-color: #AF52DE;',
      'top: 15px; height: 15px; background-color: #007AFF50; border-left-color: #007AFF;',
    ])
    // Overlapping blocks: the later one comes later in the box, so it lies on top.
    expect(blocks[0].classes()).toContain('w-[45%]')
  })

  it('raises the block under the pointer and shows its tooltip, following the pointer', async () => {
    state.dayEvents.value = [event(1, 60, 120), event(2, 90, 100, { sub_tag_id: 3, content: '第一行\n第二行' })]
    const { wrapper } = mountTimeline()
    const blocks = wrapper.findAll('[data-testid="event-block"]')
    blocks[1].element.dispatchEvent(new MouseEvent('mouseenter', { clientX: 40, clientY: 200 }))
    await flushPromises()
    expect(blocks.map((block) => block.attributes('data-raised'))).toEqual(['false', 'true'])
    expect(blocks[1].classes()).toContain('z-50')
    expect($('event-tooltip').getAttribute('style')).toBe('left: 55px; top: 215px;')
    expect(
      ['tooltip-main', 'tooltip-sub', 'tooltip-times', 'tooltip-duration', 'tooltip-content'].map((id) => $(id).textContent),
    ).toEqual(['工作', '编码', '04:30 - 04:40', '00:10', '第一行\n第二行'])
    expect($('tooltip-disc').getAttribute('style')).toContain('background-color: #34C759')
    expect($('tooltip-content').className).toContain('whitespace-pre-wrap')

    blocks[1].element.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 50, clientY: 230 }))
    await flushPromises()
    expect($('event-tooltip').getAttribute('style')).toBe('left: 65px; top: 245px;')

    blocks[1].element.dispatchEvent(new MouseEvent('mouseleave'))
    await flushPromises()
    expect($('event-tooltip')).toBeNull()
    expect(blocks[1].attributes('data-raised')).toBe('false')
  })

  // The card as WebKit lays it out (16rem wide, a two-line note) in a 1200 by 1100 window;
  // happy-dom does no layout, so the sizes are given.
  describe('tooltip placement', () => {
    beforeEach(() => {
      vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(256)
      vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(180)
      vi.stubGlobal('innerWidth', 1200)
      vi.stubGlobal('innerHeight', 1100)
    })
    afterEach(() => vi.restoreAllMocks())

    it.each([
      ['in the middle', 500, 400, 515, 415],
      ['at the top left corner', 0, 0, 15, 15],
      ['just fitting above the bottom edge', 500, 905, 515, 920],
      ['one pixel lower', 500, 906, 515, 711],
      ['near the bottom edge', 500, 1090, 515, 895],
      ['just fitting left of the right edge', 929, 400, 944, 415],
      ['one pixel further right', 930, 400, 659, 415],
      ['near the right edge', 1195, 400, 924, 415],
      ['in the bottom right corner', 1199, 1099, 928, 904],
      ['near the bottom left corner', 3, 1097, 18, 902],
      ['near the top right corner', 1190, 2, 919, 17],
    ])('%s (%i, %i) puts the card at (%i, %i), wholly in the window', async (_, x, y, left, top) => {
      state.dayEvents.value = [event(1, 60, 120, { content: '第一行\n第二行' })]
      const { wrapper } = mountTimeline()
      const block = wrapper.find('[data-testid="event-block"]').element
      block.dispatchEvent(new MouseEvent('mouseenter', { clientX: 600, clientY: 300 }))
      await flushPromises()
      block.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: x, clientY: y }))
      await flushPromises()
      expect($('event-tooltip').getAttribute('style')).toBe(`left: ${left}px; top: ${top}px;`)
      expect([left >= 0, top >= 0, left + 256 <= 1200, top + 180 <= 1100]).toEqual([true, true, true, true])
    })

    it('keeps a card taller than the room above and below the pointer inside the window', async () => {
      vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(900)
      state.dayEvents.value = [event(1, 60, 120, { content: '长'.repeat(2000) })]
      const { wrapper } = mountTimeline()
      wrapper.find('[data-testid="event-block"]').element.dispatchEvent(new MouseEvent('mouseenter', { clientX: 100, clientY: 500 }))
      await flushPromises()
      expect($('event-tooltip').getAttribute('style')).toBe('left: 115px; top: 200px;')
    })
  })

  it('leaves out the sub tag chip and the content when there are none', async () => {
    state.dayEvents.value = [event(1, 60, 120)]
    const { wrapper } = mountTimeline()
    wrapper.find('[data-testid="event-block"]').element.dispatchEvent(new MouseEvent('mouseenter'))
    await flushPromises()
    expect([$('tooltip-sub'), $('tooltip-content')]).toEqual([null, null])
    state.clearDay() // another day is picked
    await flushPromises()
    expect($('event-tooltip')).toBeNull()
  })

  it('marks reminders as done, overdue or open', async () => {
    state.selectedDate.value = state.logicalToday()
    state.currentMinute.value = 600
    state.dayReminders.value = [
      { id: 1, date: '', minute: 500, content: 'a', is_completed: true },
      { id: 2, date: '', minute: 500, content: 'b', is_completed: false },
      { id: 3, date: '', minute: 600, content: 'c', is_completed: false },
    ]
    const { wrapper } = mountTimeline()
    const marks = wrapper.findAll('[data-testid="reminder-mark"]')
    expect(marks.map((mark) => mark.attributes('style'))).toEqual(['top: 750px;', 'top: 750px;', 'top: 900px;'])
    expect(marks.map((mark) => mark.classes().find((name) => name.startsWith('bg-')))).toEqual([
      'bg-text-sec/30',
      'bg-danger',
      'bg-primary',
    ])
  })
})

describe('opening the editor', () => {
  it('a press on a block starts no selection and its click opens a copy of the event', async () => {
    state.dayEvents.value = [event(8, 60, 120, { sub_tag_id: 4, content: '周会' })]
    const { wrapper } = mountTimeline()
    const block = wrapper.find('[data-testid="event-block"]').element
    block.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientY: 200 }))
    await flushPromises()
    expect($('selection-band')).toBeNull()
    block.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, clientY: 200 }))
    block.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await flushPromises()
    expect($('editor-title').textContent).toBe('编辑事件')
    expect([$('start-field').textContent.trim(), $('end-field').textContent.trim(), $('editor-duration').textContent]).toEqual([
      '04:00',
      '05:00',
      '01:00',
    ])
    expect($('editor-note').value).toBe('周会')
    expect($$('sub-tag').map((chip) => chip.dataset.chosen)).toEqual(['false', 'true'])

    await typeNote('改过的')
    await click('main-tag', 1)
    await click('editor-close')
    expect($('event-editor')).toBeNull()
    expect(state.dayEvents.value[0]).toEqual(event(8, 60, 120, { sub_tag_id: 4, content: '周会' }))
    expect(fake.log).toEqual([])
  })

  it('the quick add proposes the span after the last event, with the first main tag', async () => {
    state.dayEvents.value = [event(1, 100, 600), event(2, 200, 300)]
    state.currentMinute.value = 660
    mountTimeline()
    quickAddEvent()
    await flushPromises()
    expect($('editor-title').textContent).toBe('新增事件')
    expect([$('start-field').textContent.trim(), $('end-field').textContent.trim()]).toEqual(['13:00', '14:00'])
    expect($$('main-tag').map((button) => button.dataset.chosen)).toEqual(['true', 'false', 'false'])
    expect($('editor-delete')).toBeNull()
  })

  it('closes on a press on its own backdrop, not on one inside the panel', async () => {
    mountTimeline()
    quickAddEvent()
    await flushPromises()
    const pressOn = async (testid) => {
      for (const type of ['mousedown', 'mouseup', 'click']) $(testid).dispatchEvent(new MouseEvent(type, { bubbles: true }))
      await flushPromises()
    }
    await pressOn('event-editor')
    expect($('event-editor')).not.toBeNull()
    // The note typed so far survives a selection dragged out of the note onto the backdrop.
    await typeNote('写了一半')
    $('editor-note').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    $('editor-backdrop').dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
    $('editor-backdrop').dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await flushPromises()
    expect($('editor-note').value).toBe('写了一半')
    await pressOn('editor-backdrop')
    expect($('event-editor')).toBeNull()
  })

  it('has the frame every dialog has', async () => {
    const editor = mount(EventEditor, { props: { event: { ...event(0, 0, 30), id: 0 } }, attachTo: document.body })
    try {
      await expectClosesOnItsButtonAndBackdrop(editor, 'editor-backdrop', 'editor-close')
    } finally {
      editor.unmount()
    }
  })
})

describe('the editor', () => {
  async function openNew() {
    const { wrapper } = mountTimeline()
    quickAddEvent() // another day, no events: 03:00 to 03:30
    await flushPromises()
    return wrapper
  }

  it('sets the main tag, clears the sub tag with it and hides the sub tag row for a tag without any', async () => {
    await openNew()
    expect($$('sub-tag').map((chip) => chip.textContent.trim())).toEqual(['编码', '会议'])
    await click('sub-tag', 1)
    expect($$('sub-tag').map((chip) => chip.dataset.chosen)).toEqual(['false', 'true'])
    await click('main-tag', 0) // the same main tag again still clears the sub tag
    expect($$('sub-tag').map((chip) => chip.dataset.chosen)).toEqual(['false', 'false'])
    await click('main-tag', 1)
    expect($('sub-tags')).toBeNull()
    expect($$('main-tag')[1].getAttribute('style')).toContain('color: #fff')
    // a tag stored without a colour is drawn in the default blue
    expect($$('main-tag')[2].getAttribute('style')).toContain('border-color: #007AFF')
  })

  it('toggles one picker at a time and closes it on a press outside its field', async () => {
    await openNew()
    await click('start-field')
    expect([$('start-picker'), $('end-picker')].map(Boolean)).toEqual([true, false])
    await click('end-field')
    expect([$('start-picker'), $('end-picker')].map(Boolean)).toEqual([false, true])
    await click('end-field')
    expect($('end-picker')).toBeNull()

    await click('start-field')
    const inside = new MouseEvent('mousedown', { bubbles: true })
    $('start-field').dispatchEvent(inside)
    await flushPromises()
    expect($('start-picker')).not.toBeNull()
    const outside = new MouseEvent('mousedown', { bubbles: true })
    $('editor-note').dispatchEvent(outside)
    await flushPromises()
    expect($('start-picker')).toBeNull()
  })

  it('sets the times through the pickers: the hour keeps the minute, a minute closes the picker', async () => {
    await openNew()
    await click('end-field')
    const hours = [...$('end-picker').querySelectorAll('[data-testid="hours"] button')]
    hours.find((button) => button.textContent.trim() === '05').click()
    await flushPromises()
    expect($('end-field').textContent.trim()).toBe('05:30')
    const minutes = [...$('end-picker').querySelectorAll('[data-testid="minutes"] button')]
    minutes.find((button) => button.textContent.trim() === '45').click()
    await flushPromises()
    expect([$('end-field').textContent.trim(), $('end-picker'), $('editor-duration').textContent]).toEqual(['05:45', null, '02:45'])
  })

  it('refuses an end that is not after the start, sending nothing and keeping the editor open', async () => {
    mountTimeline()
    state.currentMinute.value = 300 // 08:00 today, the last event ends later
    state.dayEvents.value = [event(1, 0, 400)]
    quickAddEvent()
    await flushPromises()
    expect([$('start-field').textContent.trim(), $('end-field').textContent.trim()]).toEqual(['08:00', '08:00'])
    await click('editor-save')
    expect(state.toastState.value).toEqual({ message: '结束时间必须晚于开始时间', type: 'error', visible: true })
    expect([fake.log, Boolean($('event-editor'))]).toEqual([[], true])
  })

  it('keeps the editor open with the input after a refused save', async () => {
    await openNew()
    await typeNote('写代码')
    fake.answers.save_event = () => {
      throw 'FOREIGN KEY constraint failed'
    }
    await click('editor-save')
    expect(callsOf('save_event')).toEqual([
      { event: { id: 0, date: '2026-12-20', start_minute: 0, end_minute: 30, main_tag_id: 1, sub_tag_id: null, content: '写代码' } },
    ])
    expect(state.toastState.value).toEqual({ message: '保存失败: FOREIGN KEY constraint failed', type: 'error', visible: true })
    expect([$('editor-note').value, $('end-field').textContent.trim()]).toEqual(['写代码', '03:30'])
  })

  it('keeps the editor open after a refused update of an event that is gone meanwhile', async () => {
    state.dayEvents.value = [event(301, 60, 90, { content: '旧' })]
    const { wrapper } = mountTimeline()
    wrapper.find('[data-testid="event-block"]').element.click()
    await flushPromises()
    await typeNote('改过')
    fake.answers.save_event = ({ event: sent }) => {
      throw `no event with id ${sent.id}`
    }
    await click('editor-save')
    expect(callsOf('get_events')).toEqual([])
    expect(state.toastState.value).toEqual({ message: '保存失败: no event with id 301', type: 'error', visible: true })
    expect([$('editor-title').textContent, $('editor-note').value]).toEqual(['编辑事件', '改过'])
  })

  it('saves with Ctrl+Enter, closes, reloads the events and then reports', async () => {
    await openNew()
    const stored = [event(5, 0, 30)]
    fake.answers.get_events = () => {
      expect(state.toastState.value.visible).toBe(false)
      return stored
    }
    const enter = await keyInNote({})
    expect([enter.defaultPrevented, fake.log]).toEqual([false, []])
    await keyInNote({ ctrlKey: true })
    expect(fake.log.map(([name]) => name)).toEqual(['save_event', 'get_events'])
    expect(callsOf('get_events')).toEqual([{ date: '2026-12-20' }])
    expect([$('event-editor'), state.dayEvents.value, state.toastState.value]).toEqual([
      null,
      stored,
      { message: '事件已保存', type: 'success', visible: true },
    ])
  })

  it('sends a stored event with exactly the keys it arrived with', async () => {
    const stored = { id: 9, date: '2026-12-19', start_minute: 10, end_minute: 20, main_tag_id: 2, sub_tag_id: null, content: 'x' }
    state.dayEvents.value = [stored]
    const { wrapper } = mountTimeline()
    wrapper.find('[data-testid="event-block"]').element.click()
    await flushPromises()
    await click('editor-save')
    expect(callsOf('save_event')).toEqual([{ event: stored }])
  })

  it('reports a failed reload after a save although the editor has closed', async () => {
    await openNew()
    fake.answers.get_events = () => {
      throw 'database is locked'
    }
    await click('editor-save')
    expect([$('event-editor'), state.toastState.value]).toEqual([
      null,
      { message: '保存失败: database is locked', type: 'error', visible: true },
    ])
  })

  it('stores a new event once when saving again while the first save is under way', async () => {
    await openNew()
    let answer
    fake.answers.save_event = () => new Promise((resolve) => (answer = resolve))
    await click('editor-save')
    await keyInNote({ ctrlKey: true })
    answer(3)
    await flushPromises()
    expect(callsOf('save_event')).toHaveLength(1)
  })

  it('deletes a stored event, closing the editor at once', async () => {
    state.dayEvents.value = [event(4, 60, 120)]
    const { wrapper } = mountTimeline()
    wrapper.find('[data-testid="event-block"]').element.click()
    await flushPromises()
    let answer
    fake.answers.delete_event = () => new Promise((resolve) => (answer = resolve))
    fake.answers.get_events = []
    await click('editor-delete')
    expect([$('event-editor'), callsOf('delete_event')]).toEqual([null, [{ id: 4 }]])
    answer(null)
    await flushPromises()
    expect([state.dayEvents.value, state.toastState.value]).toEqual([[], { message: '事件已删除', type: 'success', visible: true }])
  })

  it('reports a refused delete', async () => {
    state.dayEvents.value = [event(4, 60, 120)]
    const { wrapper } = mountTimeline()
    wrapper.find('[data-testid="event-block"]').element.click()
    await flushPromises()
    fake.answers.delete_event = () => {
      throw 'Database path not set'
    }
    await click('editor-delete')
    expect(state.toastState.value).toEqual({ message: '删除失败: Database path not set', type: 'error', visible: true })
    expect(callsOf('get_events')).toEqual([])
  })
})

describe('preview and image viewer', () => {
  it('shows the placeholder until an image is on view, then the image fitted whole', async () => {
    const wrapper = mount(ShotPreview)
    expect(wrapper.find('[data-testid="preview-placeholder"]').text()).toBe('在时间轴上滑动或拖拽以记录')
    state.previewImage.value = 'data:image/jpeg;base64,QUJD'
    await flushPromises()
    const image = wrapper.find('[data-testid="preview-image"]')
    expect(image.attributes('src')).toBe('data:image/jpeg;base64,QUJD')
    expect(image.classes()).toEqual(expect.arrayContaining(['max-h-full', 'max-w-full', 'object-contain']))
    expect(wrapper.find('[data-testid="preview-placeholder"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('closes the viewer only by its button', async () => {
    state.previewImage.value = 'data:image/jpeg;base64,QUJD'
    const wrapper = mount(ImageViewer)
    await wrapper.find('[data-testid="image-viewer"]').trigger('click')
    // nor a whole press on the dark backdrop, which closes a dialog
    await wrapper.find('[data-testid="image-viewer"]').trigger('mousedown')
    await wrapper.find('[data-testid="image-viewer"]').trigger('click')
    await wrapper.find('img').trigger('click')
    await wrapper.find('[data-testid="image-viewer"]').trigger('keydown', { key: 'Escape' })
    expect(wrapper.emitted('close')).toBeUndefined()
    await wrapper.find('[data-testid="image-viewer-close"]').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.find('[data-testid="image-viewer"]').classes()).toContain('z-[200]')
    wrapper.unmount()
  })
})
