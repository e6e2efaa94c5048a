import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { commands, fake, resetFake, settle, useFakeClock } from './fakeNative.js'
import { expectClosesOnItsButtonAndBackdrop } from './dialogFrame.js'
import { accessibleName } from './accessibleName.js'
import * as state from '../src/state.js'
import { defaultReminderMinute } from '../src/reminders.js'
import ReminderManager from '../src/components/ReminderManager.vue'

// The clock is faked (only Date), so that the logical today and the default time are known;
// timers stay real for the answers of the stand-in.
const today = '2026-12-21'
const at = (hours, minutes, seconds = 0) => new Date(2026, 11, 21, hours, minutes, seconds)

// A small journal of one day's reminders behind the commands, listed by minute.
let journal
function installJournal(reminders) {
  journal = { rows: reminders.map((row) => ({ ...row })), nextId: 50 }
  fake.answers.get_reminders = ({ date }) =>
    journal.rows.filter((row) => row.date === date).sort((a, b) => a.minute - b.minute).map((row) => ({ ...row }))
  fake.answers.save_reminder = ({ reminder }) => {
    if (reminder.id <= 0) {
      journal.rows.push({ ...reminder, id: journal.nextId })
      return journal.nextId++
    }
    journal.rows = journal.rows.map((row) => (row.id === reminder.id ? { ...reminder } : row))
    return reminder.id
  }
  fake.answers.toggle_reminder = ({ id, isCompleted }) => {
    journal.rows = journal.rows.map((row) => (row.id === id ? { ...row, is_completed: isCompleted } : row))
    return null
  }
  fake.answers.delete_reminder = ({ id }) => {
    journal.rows = journal.rows.filter((row) => row.id !== id)
    return null
  }
  state.dayReminders.value = fake.answers.get_reminders({ date: state.selectedDate.value })
}

const reminder = (id, minute, content, done = false, date = today) => ({ id, date, minute, content, is_completed: done })

function mountReminders() {
  return mount(ReminderManager, { attachTo: document.body })
}
const find = (wrapper, id) => wrapper.get(`[data-testid="${id}"]`)
const all = (wrapper, id) => wrapper.findAll(`[data-testid="${id}"]`)
const toast = () => [state.toastState.value.message, state.toastState.value.type]
const groupTexts = (wrapper) =>
  Object.fromEntries(
    ['overdue', 'upcoming', 'completed'].map((name) => [
      name,
      wrapper.findAll(`[data-testid="group-${name}"] [data-testid="reminder-content"]`).map((row) => row.text()),
    ]),
  )

beforeEach(() => {
  resetFake()
  state.pageState.reset()
  useFakeClock(at(14, 30, 45))
  state.selectedDate.value = today
  state.currentMinute.value = 690
  state.toastState.value = { message: '', type: 'success', visible: false }
  installJournal([])
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('defaultReminderMinute', () => {
  it.each([
    ['02:55', at(2, 55), 5, '03:05'],
    ['14:30:45', at(14, 30, 45), 700, '14:40'],
    ['23:55:59', at(23, 55, 59), 1265, '00:05'],
    ['02:49:30', at(2, 49, 30), 1439, '02:59'],
  ])('ten minutes after %s, cut to the minute, is %s', (_, now, minute, text) => {
    expect(defaultReminderMinute(now)).toBe(minute)
    expect(state.minuteToTime(minute)).toBe(text)
  })

  it('is the form time when the dialog opens, whatever day is on view', () => {
    vi.setSystemTime(at(2, 55))
    state.selectedDate.value = '2027-01-04'
    expect(find(mountReminders(), 'reminder-time').text()).toBe('03:05')
  })
})

describe('reminder groups', () => {
  const day = (date) => [
    reminder(1, 600, '晨会', false, date),
    reminder(2, 690, '交周报', false, date),
    reminder(3, 691, '喝水', false, date),
    reminder(4, 100, '读书', true, date),
  ]

  it.each([
    ['a past day', '2026-12-20', -1, { overdue: ['晨会', '交周报', '喝水'], upcoming: [], completed: ['读书'] }],
    ['today, at the minute itself', today, 690, { overdue: ['晨会'], upcoming: ['交周报', '喝水'], completed: ['读书'] }],
    ['today, a minute later', today, 691, { overdue: ['晨会', '交周报'], upcoming: ['喝水'], completed: ['读书'] }],
    ['a later day', '2026-12-22', -1, { overdue: [], upcoming: ['晨会', '交周报', '喝水'], completed: ['读书'] }],
  ])('on %s', (_, date, minute, groups) => {
    state.selectedDate.value = date
    state.currentMinute.value = minute
    installJournal(day(date))
    expect(groupTexts(mountReminders())).toEqual(groups)
  })

  it('moves a reminder to the overdue group as the minute clock passes it', async () => {
    installJournal(day(today))
    const wrapper = mountReminders()
    state.currentMinute.value = 692
    await wrapper.vm.$nextTick()
    expect(groupTexts(wrapper).overdue).toEqual(['晨会', '交周报', '喝水'])
  })

  it('draws the groups in order under their headings and looks', () => {
    installJournal(day(today))
    const wrapper = mountReminders()
    const sections = wrapper.findAll('section')
    expect(sections.map((section) => section.get('h3').text())).toEqual(['已超时未办', '即将到来', '已完成'])
    expect(sections[0].get('h3').classes()).toContain('text-danger')
    expect(sections[2].classes()).toContain('opacity-60')
    expect(sections[2].get('[data-testid="reminder-content"]').classes()).toContain('line-through')
    expect(sections[0].get('[data-testid="reminder-row"]').text()).toContain('13:00')
  })

  it.each([
    ['an empty list', [], today],
    ['a list that is no list', null, today],
    ['another day', [], '2026-12-01'],
  ])('shows "今天没有提醒事项" for %s', (_, list, date) => {
    state.selectedDate.value = date
    state.dayReminders.value = list
    const wrapper = mountReminders()
    expect(find(wrapper, 'reminders-empty').text()).toBe('今天没有提醒事项')
    expect(wrapper.findAll('section')).toHaveLength(0)
  })
})

describe('submitReminder', () => {
  it.each(['', '   ', '\u3000\t'])('refuses the text %j without sending anything', async (text) => {
    const wrapper = mountReminders()
    await find(wrapper, 'reminder-text').setValue(text)
    await find(wrapper, 'submit-reminder').trigger('click')
    await settle()
    expect(toast()).toEqual(['请输入提醒内容', 'error'])
    expect(commands()).toEqual([])
  })

  it('adds a reminder on Enter with the text as typed, reloads and resets the form', async () => {
    const wrapper = mountReminders()
    expect(find(wrapper, 'reminder-text').attributes('placeholder')).toBe('添加新提醒...')
    await find(wrapper, 'reminder-text').setValue(' 取快递 ')
    vi.setSystemTime(at(15, 0))
    await find(wrapper, 'reminder-text').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(commands()).toEqual([
      ['save_reminder', { reminder: { id: 0, date: today, minute: 700, content: ' 取快递 ', is_completed: false } }],
      ['get_reminders', { date: today }],
    ])
    expect(toast()).toEqual(['提醒已添加', 'success'])
    expect(find(wrapper, 'reminder-text').element.value).toBe('')
    expect(find(wrapper, 'reminder-time').text()).toBe('15:10')
    expect(groupTexts(wrapper).upcoming).toEqual(['取快递'])
  })

  it('leaves an Enter that confirms an input method candidate to the input method', async () => {
    const wrapper = mountReminders()
    await find(wrapper, 'reminder-text').setValue('取快')
    await find(wrapper, 'reminder-text').trigger('keydown', { key: 'Enter', isComposing: true })
    await settle()
    expect(commands()).toEqual([])
  })

  it('edits a done reminder, which becomes open again', async () => {
    installJournal([reminder(7, 300, '打电话', true)])
    const wrapper = mountReminders()
    await find(wrapper, 'edit-reminder').trigger('click')
    expect(find(wrapper, 'reminder-text').element.value).toBe('打电话')
    expect(find(wrapper, 'reminder-text').attributes('placeholder')).toBe('编辑提醒...')
    expect(find(wrapper, 'reminder-time').text()).toBe('08:00')
    expect(find(wrapper, 'reminder-row').attributes('data-editing')).toBe('true')

    await find(wrapper, 'reminder-text').setValue('给妈妈打电话')
    await find(wrapper, 'submit-reminder').trigger('click')
    await settle()
    expect(commands()[0]).toEqual([
      'save_reminder',
      { reminder: { id: 7, date: today, minute: 300, content: '给妈妈打电话', is_completed: false } },
    ])
    expect(toast()).toEqual(['提醒已更新', 'success'])
    expect(groupTexts(wrapper)).toEqual({ overdue: ['给妈妈打电话'], upcoming: [], completed: [] })
    expect(wrapper.find('[data-testid="cancel-edit"]').exists()).toBe(false)
  })

  it('cancels an edit back to an empty form at the default time', async () => {
    installJournal([reminder(7, 300, '打电话')])
    const wrapper = mountReminders()
    await find(wrapper, 'edit-reminder').trigger('click')
    // Every button while editing has a name, the icon-only ones too.
    expect(wrapper.findAll('button').filter((button) => accessibleName(button.element) === '').map((button) => button.attributes('data-testid'))).toEqual([])
    await find(wrapper, 'cancel-edit').trigger('click')
    expect(find(wrapper, 'reminder-text').element.value).toBe('')
    expect(find(wrapper, 'reminder-time').text()).toBe('14:40')
    expect(find(wrapper, 'reminder-text').attributes('placeholder')).toBe('添加新提醒...')
  })

  it.each([
    ['the save', 'save_reminder', '写作', 'database is locked'],
    ['the reload', 'get_reminders', '', 'Database path not set'],
  ])('reports a failure of %s with its text', async (_, command, textAfter, error) => {
    fake.refusals[command] = error
    const wrapper = mountReminders()
    await find(wrapper, 'reminder-text').setValue('写作')
    await find(wrapper, 'submit-reminder').trigger('click')
    await settle()
    expect(toast()).toEqual([`保存失败: ${error}`, 'error'])
    expect(find(wrapper, 'reminder-text').element.value).toBe(textAfter)
  })
})

describe('toggle and delete', () => {
  it('toggles a reminder and reloads without a toast', async () => {
    installJournal([reminder(3, 800, '散步')])
    const wrapper = mountReminders()
    await find(wrapper, 'toggle-reminder').trigger('click')
    await settle()
    expect(commands()).toEqual([
      ['toggle_reminder', { id: 3, isCompleted: true }],
      ['get_reminders', { date: today }],
    ])
    expect(groupTexts(wrapper).completed).toEqual(['散步'])
    expect(state.toastState.value.visible).toBe(false)
  })

  it('deletes a reminder, reloads and says so', async () => {
    installJournal([reminder(3, 800, '散步'), reminder(4, 900, '买菜')])
    const wrapper = mountReminders()
    await all(wrapper, 'delete-reminder')[0].trigger('click')
    await settle()
    expect(commands()).toEqual([
      ['delete_reminder', { id: 3 }],
      ['get_reminders', { date: today }],
    ])
    expect(toast()).toEqual(['提醒已删除', 'success'])
    expect(groupTexts(wrapper).upcoming).toEqual(['买菜'])
  })

  it.each(['toggle-reminder', 'delete-reminder'])('ignores a failed %s without a word', async (button) => {
    installJournal([reminder(3, 800, '散步')])
    fake.refusals.toggle_reminder = 'database is locked'
    fake.refusals.delete_reminder = 'database is locked'
    const wrapper = mountReminders()
    await find(wrapper, button).trigger('click')
    await settle()
    expect(state.toastState.value.visible).toBe(false)
    expect(groupTexts(wrapper).upcoming).toEqual(['散步'])
  })

  it('leaves editing when the reminder being edited is deleted', async () => {
    installJournal([reminder(3, 800, '散步')])
    const wrapper = mountReminders()
    await find(wrapper, 'edit-reminder').trigger('click')
    await find(wrapper, 'delete-reminder').trigger('click')
    await settle()
    expect(find(wrapper, 'reminder-text').attributes('placeholder')).toBe('添加新提醒...')
    await find(wrapper, 'reminder-text').setValue('新的')
    await find(wrapper, 'submit-reminder').trigger('click')
    await settle()
    expect(commands().at(-2)[1].reminder.id).toBe(0)
  })
})

describe('the form time picker', () => {
  it('opens 12rem wide below the time button, picks hour then minute, and never submits', async () => {
    const wrapper = mountReminders()
    await find(wrapper, 'reminder-time').trigger('click')
    const picker = find(wrapper, 'time-picker')
    expect(picker.element.style.width).toBe('12rem')
    await picker.findAll('[data-testid="hours"] button').find((b) => b.text() === '01').trigger('click')
    expect(find(wrapper, 'reminder-time').text()).toBe('01:40')
    await find(wrapper, 'time-picker').findAll('[data-testid="minutes"] button').find((b) => b.text() === '05').trigger('click')
    expect(find(wrapper, 'reminder-time').text()).toBe('01:05')
    expect(wrapper.find('[data-testid="time-picker"]').exists()).toBe(false)
    await settle()
    expect(commands()).toEqual([])
  })

  it('closes on a press outside, and the time button toggles it', async () => {
    const wrapper = mountReminders()
    await find(wrapper, 'reminder-time').trigger('click')
    find(wrapper, 'time-picker').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await wrapper.vm.$nextTick()
    expect(wrapper.find('[data-testid="time-picker"]').exists()).toBe(true)

    find(wrapper, 'reminder-text').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await wrapper.vm.$nextTick()
    expect(wrapper.find('[data-testid="time-picker"]').exists()).toBe(false)

    await find(wrapper, 'reminder-time').trigger('mousedown')
    await find(wrapper, 'reminder-time').trigger('click')
    expect(wrapper.find('[data-testid="time-picker"]').exists()).toBe(true)
    await find(wrapper, 'reminder-time').trigger('mousedown')
    await find(wrapper, 'reminder-time').trigger('click')
    expect(wrapper.find('[data-testid="time-picker"]').exists()).toBe(false)
  })
})

describe('dialog frame', () => {
  it('asks to be closed by its x button and by a press on the backdrop', async () => {
    await expectClosesOnItsButtonAndBackdrop(mountReminders(), 'reminder-manager', 'reminders-close')
  })
})
