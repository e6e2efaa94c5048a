import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'

vi.mock('../src/native.js', () => import('./fakeNative.js'))

import { commands, fake, resetFake, settle, useFakeClock } from './fakeNative.js'
import { expectClosesOnItsButtonAndBackdrop } from './dialogFrame.js'
import { accessibleName } from './accessibleName.js'
import * as state from '../src/state.js'
import TagManager from '../src/components/TagManager.vue'

// A small journal behind the commands: ids count up, and a tag that an event uses cannot be
// deleted, like the store refuses it.
let journal
function installJournal(tags, used = []) {
  journal = { tags: tags.map((tag) => ({ ...tag })), used: new Set(used), nextId: 100 }
  fake.answers.get_tags = () => journal.tags.map((tag) => ({ ...tag }))
  fake.answers.add_tag = ({ name, parentId, color }) => {
    const id = journal.nextId++
    journal.tags.push({ id, name, parent_id: parentId, color })
    return id
  }
  fake.answers.delete_tag = ({ id }) => {
    if (journal.used.has(id)) return Promise.reject('FOREIGN KEY constraint failed')
    journal.tags = journal.tags.filter((tag) => tag.id !== id && tag.parent_id !== id)
    return null
  }
  state.tagList.value = fake.answers.get_tags()
}

const tags = [
  { id: 1, name: '工作', parent_id: null, color: '#FF9500' },
  { id: 2, name: '会议', parent_id: 1, color: '#007AFF' },
  { id: 3, name: '学习', parent_id: null, color: '#34C759' },
  { id: 4, name: '编码', parent_id: 1, color: '#007AFF' },
]

function mountTags() {
  return mount(TagManager, { attachTo: document.body })
}
const find = (wrapper, id) => wrapper.get(`[data-testid="${id}"]`)
const all = (wrapper, id) => wrapper.findAll(`[data-testid="${id}"]`)
const toast = () => [state.toastState.value.message, state.toastState.value.type]

async function typeName(wrapper, name) {
  await find(wrapper, 'tag-name').setValue(name)
}
async function chooseParent(wrapper, entry) {
  await find(wrapper, 'parent-button').trigger('click')
  const entries = all(wrapper, 'parent-entry')
  await entries.find((button) => button.text() === entry).trigger('click')
}

beforeEach(() => {
  resetFake()
  state.pageState.reset()
  useFakeClock()
  installJournal(tags)
  state.toastState.value = { message: '', type: 'success', visible: false }
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('tag tree', () => {
  it('lists the main tags collapsed with their dots, and expands a row to its sub-tags', async () => {
    const wrapper = mountTags()
    expect(all(wrapper, 'main-tag-row').map((row) => row.text())).toEqual(['工作', '学习'])
    expect(all(wrapper, 'tag-dot').map((dot) => dot.element.style.backgroundColor)).toEqual(['#FF9500', '#34C759'])
    expect(all(wrapper, 'sub-tag-row')).toHaveLength(0)

    await all(wrapper, 'main-tag-row')[0].trigger('click')
    expect(all(wrapper, 'sub-tag-row').map((row) => row.text())).toEqual(['会议', '编码'])
    // An expanded main tag without sub-tags adds no rows.
    await all(wrapper, 'main-tag-row')[1].trigger('click')
    expect(all(wrapper, 'sub-tag-row')).toHaveLength(2)
    await all(wrapper, 'main-tag-row')[0].trigger('click')
    expect(all(wrapper, 'sub-tag-row')).toHaveLength(0)
  })

  it('shows nothing at all without tags', () => {
    installJournal([])
    expect(find(mountTags(), 'tag-tree').text()).toBe('')
  })

  it('asks to be closed by its x button and by a press on the backdrop', async () => {
    await expectClosesOnItsButtonAndBackdrop(mountTags(), 'tag-manager', 'tags-close')
  })
})

describe('add form', () => {
  it('offers "-- 无 --" and the main tags only as parents, marking the chosen one', async () => {
    const wrapper = mountTags()
    await find(wrapper, 'parent-button').trigger('click')
    const entries = all(wrapper, 'parent-entry')
    expect(entries.map((entry) => entry.text())).toEqual(['-- 无 --', '工作', '学习'])
    expect(entries[0].classes()).toContain('text-primary')
    await entries[2].trigger('click')
    expect(wrapper.find('[data-testid="parent-menu"]').exists()).toBe(false)
    expect(find(wrapper, 'parent-button').text()).toBe('学习')
    await find(wrapper, 'parent-button').trigger('click')
    expect(all(wrapper, 'parent-entry').map((entry) => entry.classes().includes('font-bold'))).toEqual([false, false, true])
  })

  it('shows the six swatches only for a main tag, ringing the chosen colour', async () => {
    const wrapper = mountTags()
    expect(all(wrapper, 'swatch').map((swatch) => swatch.attributes('data-color'))).toEqual([
      '#007AFF',
      '#34C759',
      '#FF9500',
      '#FF3B30',
      '#AF52DE',
      '#5856D6',
    ])
    // Every button has a name, the icon-only ones and the swatches too.
    expect(wrapper.findAll('button').filter((button) => accessibleName(button.element) === '').map((button) => button.attributes('data-testid'))).toEqual([])
    expect(all(wrapper, 'swatch')[4].attributes('aria-label')).toBe('颜色 #AF52DE')
    await all(wrapper, 'swatch')[4].trigger('click')
    expect(all(wrapper, 'swatch').map((swatch) => swatch.attributes('data-chosen'))).toEqual(
      ['false', 'false', 'false', 'false', 'true', 'false'],
    )
    expect(all(wrapper, 'swatch')[4].element.style.borderColor).toBe('#1D1D1F')
    await chooseParent(wrapper, '工作')
    expect(wrapper.find('[data-testid="swatches"]').exists()).toBe(false)
    await chooseParent(wrapper, '-- 无 --')
    expect(all(wrapper, 'swatch')[4].attributes('data-chosen')).toBe('true')
  })

  it('keeps "创建" disabled while the name is empty; spaces count as a name', async () => {
    const wrapper = mountTags()
    expect(find(wrapper, 'create-tag').element.disabled).toBe(true)
    await typeName(wrapper, '  ')
    expect(find(wrapper, 'create-tag').element.disabled).toBe(false)
  })
})

describe('createTag', () => {
  it('adds a main tag as typed, reloads the list, reports it and resets the form', async () => {
    const wrapper = mountTags()
    await typeName(wrapper, ' 运动 ')
    await all(wrapper, 'swatch')[3].trigger('click')
    await find(wrapper, 'parent-button').trigger('click')
    await find(wrapper, 'create-tag').trigger('click')
    await settle()
    expect(commands()).toEqual([
      ['add_tag', { name: ' 运动 ', parentId: null, color: '#FF3B30' }],
      ['get_tags', {}],
    ])
    expect(toast()).toEqual(['标签添加成功', 'success'])
    expect(find(wrapper, 'tag-name').element.value).toBe('')
    expect(all(wrapper, 'swatch')[0].attributes('data-chosen')).toBe('true')
    expect(all(wrapper, 'main-tag-row').map((row) => row.text())).toEqual(['工作', '学习', '运动'])
    // The parent menu keeps its open state.
    expect(wrapper.find('[data-testid="parent-menu"]').exists()).toBe(true)
  })

  it.each([
    ['no swatch chosen', [], '#007AFF'],
    ['a swatch chosen before the parent', ['swatch'], '#AF52DE'],
  ])('a sub-tag keeps the colour of the moment (%s)', async (_, steps, color) => {
    const wrapper = mountTags()
    if (steps.includes('swatch')) await all(wrapper, 'swatch')[4].trigger('click')
    await chooseParent(wrapper, '学习')
    await typeName(wrapper, '阅读')
    await find(wrapper, 'create-tag').trigger('click')
    await settle()
    expect(commands()[0]).toEqual(['add_tag', { name: '阅读', parentId: 3, color }])
    expect(find(wrapper, 'parent-button').text()).toBe('')
  })

  it.each([
    ['the add', 'add_tag', 'FOREIGN KEY constraint failed'],
    ['the reload', 'get_tags', 'database is locked'],
  ])('reports a failure of %s and keeps the form', async (_, command, text) => {
    fake.refusals[command] = text
    const wrapper = mountTags()
    await typeName(wrapper, '阅读')
    await chooseParent(wrapper, '学习')
    await find(wrapper, 'create-tag').trigger('click')
    await settle()
    expect(toast()).toEqual([`添加失败: ${text}`, 'error'])
    expect(find(wrapper, 'tag-name').element.value).toBe('阅读')
    expect(find(wrapper, 'parent-button').text()).toBe('学习')
  })
})

describe('removeTag', () => {
  it('deletes a main tag with its sub-tags without touching the row state', async () => {
    const wrapper = mountTags()
    await all(wrapper, 'main-tag-row')[0].trigger('click')
    await all(wrapper, 'delete-tag')[0].trigger('click')
    await settle()
    expect(commands()).toEqual([
      ['delete_tag', { id: 1 }],
      ['get_tags', {}],
    ])
    expect(toast()).toEqual(['标签已删除', 'success'])
    expect(all(wrapper, 'main-tag-row').map((row) => row.text())).toEqual(['学习'])
  })

  it('does not expand or collapse the row whose delete button is pressed', async () => {
    installJournal(tags, [1])
    const wrapper = mountTags()
    await all(wrapper, 'delete-tag')[0].trigger('click')
    await settle()
    expect(all(wrapper, 'sub-tag-row')).toHaveLength(0)
  })

  it.each([
    ['a used main tag', [1], 0, '该标签正在被使用，无法删除'],
    ['a used sub-tag', [4], 2, '该标签正在被使用，无法删除'],
  ])('refuses %s with its notice and reloads nothing', async (_, used, button, notice) => {
    installJournal(tags, used)
    const wrapper = mountTags()
    await all(wrapper, 'main-tag-row')[0].trigger('click')
    await all(wrapper, 'delete-tag')[button].trigger('click')
    await settle()
    expect(toast()).toEqual([notice, 'error'])
    expect(commands().map(([name]) => name)).toEqual(['delete_tag'])
    expect(all(wrapper, 'sub-tag-row')).toHaveLength(2)
  })

  it('reports any other failure with its text', async () => {
    fake.refusals.delete_tag = 'Database path not set'
    const wrapper = mountTags()
    await all(wrapper, 'delete-tag')[1].trigger('click')
    await settle()
    expect(toast()).toEqual(['删除失败: Database path not set', 'error'])
  })
})
