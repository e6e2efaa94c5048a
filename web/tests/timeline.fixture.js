// Shared set-up of the timeline and planner tests (and the hover benchmark): the recorded
// native calls, animation frames run by hand, and the timeline mounted with a container
// geometry of our choosing (happy-dom does no layout).
import { vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import * as state from '../src/state.js'
import DayTimeline from '../src/components/DayTimeline.vue'
import { callsOf, fake, resetFake } from './fakeNative.js'

export { callsOf, fake }

// Frames requested with requestAnimationFrame wait here until frames.run().
const frameQueue = []
export const frames = {
  get pending() {
    return frameQueue.length
  },
  run() {
    for (const callback of frameQueue.splice(0)) callback(0)
  },
}

export const containerTop = 100
export const containerHeight = 600

const mounted = []

export function resetAll() {
  resetFake()
  state.pageState.reset()
  fake.answers = { get_timeline: [], get_image_base64: 'QUJD', get_events: [], save_event: 1, delete_event: null }
  frameQueue.length = 0
  vi.stubGlobal('requestAnimationFrame', (callback) => frameQueue.push(callback))
  state.savePath.value = '/shots'
  state.selectedDate.value = '2026-12-20'
  state.timelineZoom.value = 1.5
  state.currentMinute.value = -1
  state.currentView.value = 'preview'
  state.previewShot.value = null
  state.pinnedShot.value = null
  state.previewImage.value = ''
  state.timelineItems.value = []
  state.dayEvents.value = []
  state.dayReminders.value = []
  state.tagList.value = []
  state.toastState.value = { message: '', type: 'success', visible: false }
}

export function unmountAll() {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
}

export function mountTimeline() {
  const wrapper = mount(DayTimeline, { attachTo: document.body })
  mounted.push(wrapper)
  const container = wrapper.find('[data-testid="timeline"]').element
  container.getBoundingClientRect = () => ({ top: containerTop, bottom: containerTop + containerHeight, left: 0, right: 320 })
  Object.defineProperty(container, 'clientHeight', { configurable: true, value: containerHeight })
  return { wrapper, container }
}

// A shot as get_timeline lists it.
export const shot = (time, isNextDay = false) => ({ isNextDay, path: `/shots/day/${time.replaceAll(':', '-')}.jpg`, time })

// Runs the page's timeline loader and lets the timeline draw (and scroll) what it loaded.
export async function loadAndDraw(scrollToNow) {
  await state.loadTimeline(scrollToNow)
  await flushPromises()
}

// Loads these shots through the page's timeline loader.
export async function loadShots(wrapper, shots) {
  fake.answers.get_timeline = shots
  await loadAndDraw()
  fake.log = []
}

// The window position of a logical minute at the current zoom and scroll.
export const clientYOf = (minute, container) => containerTop + minute * state.timelineZoom.value - container.scrollTop

export async function pointerAt(container, minute, type = 'mousemove') {
  container.dispatchEvent(new MouseEvent(type, { bubbles: true, clientY: clientYOf(minute, container) }))
  if (type === 'mousemove') frames.run()
  await flushPromises()
}

export async function press(container, minute) {
  await pointerAt(container, minute, 'mousedown')
}

export async function release(container, minute) {
  await pointerAt(container, minute, 'mouseup')
}

export async function leave(container) {
  container.dispatchEvent(new MouseEvent('mouseleave'))
  await flushPromises()
}

// The teleported overlays live in document.body, outside the wrapper.
export const $ = (testid) => document.body.querySelector(`[data-testid="${testid}"]`)
export const $$ = (testid) => [...document.body.querySelectorAll(`[data-testid="${testid}"]`)]
