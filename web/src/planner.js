// The day planner's editor: what opens it, and saving and deleting the event it edits. The
// editor's state (editorOpen, editingEvent) is part of the shared page state, so the footer's
// quick add and the timeline open the same editor.
import { toRaw } from 'vue'
import { invoke } from './native.js'
import { errorText } from './dialog.js'
import {
  currentMinute,
  dayEvents,
  editingEvent,
  editorOpen,
  loadEvents,
  mainTagList,
  selectedDate,
  showToast,
} from './state.js'
import { quickAddSpan } from './timeline.js'

export function newEvent(start, end) {
  return {
    id: 0,
    date: selectedDate.value,
    start_minute: start,
    end_minute: end,
    main_tag_id: mainTagList.value[0]?.id ?? 0,
    sub_tag_id: null,
    content: '',
  }
}

export function openEditor(event) {
  editingEvent.value = event
  editorOpen.value = true
}

export function closeEditor() {
  editorOpen.value = false
}

// The footer's quick add.
export function quickAddEvent() {
  const { start, end } = quickAddSpan(dayEvents.value, currentMinute.value)
  openEditor(newEvent(start, end))
}

let saving = false

export async function saveEvent() {
  const event = editingEvent.value
  if (event.end_minute <= event.start_minute) {
    showToast('结束时间必须晚于开始时间', 'error')
    return
  }
  // A second save while the first is under way would store the new event twice.
  if (saving) return
  saving = true
  try {
    await invoke('save_event', { event: toRaw(event) })
    editorOpen.value = false
    await loadEvents()
    showToast('事件已保存')
  } catch (error) {
    showToast('保存失败: ' + errorText(error), 'error')
  } finally {
    saving = false
  }
}

export async function deleteEvent(id) {
  closeEditor()
  try {
    await invoke('delete_event', { id })
    await loadEvents()
    showToast('事件已删除')
  } catch (error) {
    showToast('删除失败: ' + errorText(error), 'error')
  }
}
