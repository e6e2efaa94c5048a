import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import TimePicker from '../src/components/TimePicker.vue'
import MonthCalendar from '../src/components/MonthCalendar.vue'
import ImageViewer from '../src/components/ImageViewer.vue'
import { accessibleName } from './accessibleName.js'

// The picker as its owner uses it: v-model on the value, unmounted on `close`.
function mountPicker(value) {
  const wrapper = mount(TimePicker, {
    props: {
      modelValue: value,
      'onUpdate:modelValue': (next) => wrapper.setProps({ modelValue: next }),
    },
  })
  return wrapper
}

const column = (wrapper, name) => wrapper.findAll(`[data-testid="${name}"] button`)
const highlighted = (wrapper, name) => column(wrapper, name).filter((b) => b.attributes('data-selected') === 'true').map((b) => b.text())
const press = (wrapper, name, text) => column(wrapper, name).find((b) => b.text() === text).trigger('click')

describe('TimePicker', () => {
  it('lists the hours in logical-day order and all sixty minutes', () => {
    const wrapper = mountPicker(0)
    const hours = column(wrapper, 'hours').map((b) => b.text())
    expect(hours.slice(0, 3)).toEqual(['03', '04', '05'])
    expect(hours.slice(-4)).toEqual(['23', '00', '01', '02'])
    expect(hours).toHaveLength(24)
    expect(column(wrapper, 'minutes').map((b) => b.text())).toEqual(Array.from({ length: 60 }, (_, i) => String(i).padStart(2, '0')))
  })

  it('chooses a time with two presses: the hour stays open, the minute closes', async () => {
    const wrapper = mountPicker(0)
    expect(highlighted(wrapper, 'hours')).toEqual(['03'])
    await press(wrapper, 'hours', '01')
    expect(wrapper.props('modelValue')).toBe(1320)
    expect(wrapper.emitted('close')).toBeUndefined()
    await press(wrapper, 'minutes', '45')
    expect(wrapper.props('modelValue')).toBe(1365)
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it.each([
    // start value, column, entry, new value
    [1439, 'hours', '03', 59],
    [1439, 'minutes', '00', 1380],
    [59, 'hours', '23', 1259],
    [1365, 'hours', '00', 1305],
    [600, 'minutes', '07', 607],
  ])('from %s, pressing %s %s gives %s', async (value, name, text, next) => {
    const wrapper = mountPicker(value)
    await press(wrapper, name, text)
    expect(wrapper.props('modelValue')).toBe(next)
  })

  it('highlights the hour and minute of the value', () => {
    const wrapper = mountPicker(1439)
    expect(highlighted(wrapper, 'hours')).toEqual(['02'])
    expect(highlighted(wrapper, 'minutes')).toEqual(['59'])
  })
})

function mountCalendar(month, selected = '') {
  const wrapper = mount(MonthCalendar, {
    props: {
      month,
      selected,
      'onUpdate:month': (next) => wrapper.setProps({ month: next }),
    },
  })
  return wrapper
}

const cells = (wrapper) => wrapper.findAll('[data-testid="day-cell"]').map((cell) => cell.text())

describe('MonthCalendar', () => {
  it.each([
    ['December 2026', new Date(2026, 11, 20), 1, 31],
    ['February 2026', new Date(2026, 1, 14, 12), 6, 28],
    ['June 2026', new Date(2026, 5, 30), 0, 30],
    ['February 2028', new Date(2028, 1, 1), 1, 29],
  ])('%s starts on Monday after its empty cells', (_, month, blanks, days) => {
    const wrapper = mountCalendar(month)
    const texts = cells(wrapper)
    expect(texts.slice(0, blanks)).toEqual(Array(blanks).fill(''))
    expect(texts.slice(blanks)).toEqual(Array.from({ length: days }, (_, i) => String(i + 1)))
  })

  it('moves between months without bounds and titles them', async () => {
    const wrapper = mountCalendar(new Date(2027, 0, 31))
    const title = () => wrapper.find('[data-testid="calendar-title"]').text()
    expect(title()).toBe('2027年 1月')
    await wrapper.find('[data-testid="previous-month"]').trigger('click')
    expect(title()).toBe('2026年 12月')
    await wrapper.find('[data-testid="next-month"]').trigger('click')
    await wrapper.find('[data-testid="next-month"]').trigger('click')
    expect(title()).toBe('2027年 2月')
    expect(wrapper.props('month')).toEqual(new Date(2027, 1, 1))
  })

  it('names its month buttons', () => {
    const wrapper = mountCalendar(new Date(2027, 0, 31))
    const name = (id) => accessibleName(wrapper.get(`[data-testid="${id}"]`).element)
    expect([name('previous-month'), name('next-month')]).toEqual(['上个月', '下个月'])
  })

  it('marks the selected day only in its month and hands a pick over at local midnight', async () => {
    const wrapper = mountCalendar(new Date(2026, 11, 1), '2026-12-05')
    const marked = () => wrapper.findAll('button.bg-\\[\\#007AFF\\]').map((b) => b.text())
    expect(marked()).toEqual(['5'])
    await wrapper.findAll('[data-testid="day-cell"] button').find((b) => b.text() === '24').trigger('click')
    expect(wrapper.emitted('pick')).toEqual([[new Date(2026, 11, 24)]])
    await wrapper.find('[data-testid="next-month"]').trigger('click')
    expect(marked()).toEqual([])
  })
})

describe('ImageViewer', () => {
  it('names its close button', () => {
    const wrapper = mount(ImageViewer)
    expect(accessibleName(wrapper.get('[data-testid="image-viewer-close"]').element)).toBe('关闭')
  })
})
