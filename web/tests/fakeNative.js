// A recording stand-in for the native module, shared by the dialog tests (the page's native
// half is not there in a component test). Every command, store step and dialog is written to
// `fake.log` in the order the page makes it; `set` changes the store in memory and `save`
// copies it to `fake.saved`, like the settings store does with the file.
import { vi } from 'vitest'

export const fake = {
  log: [],
  store: {},
  saved: null,
  answers: {},
  refusals: {},
  dialogs: [],
  // false, true (each answer on a later task) or a function of the entry giving its delay in ms
  slow: false,
}

export function resetFake() {
  Object.assign(fake, { log: [], store: {}, saved: null, answers: {}, refusals: {}, dialogs: [], slow: false })
}

// Answers one step: later when `slow` says so, refused when a refusal is set.
async function step(entry, name, value) {
  fake.log.push(entry)
  const delay = typeof fake.slow === 'function' ? fake.slow(entry) : fake.slow ? 1 : 0
  if (delay) await new Promise((resolve) => setTimeout(resolve, delay))
  if (name in fake.refusals) throw fake.refusals[name]
  return value
}

export const invoke = vi.fn((name, args = {}) => {
  const answer = fake.answers[name]
  return step([name, args], name, typeof answer === 'function' ? answer(args) : answer ?? null)
})

export const loadStore = vi.fn(async (path) => {
  await step(['loadStore', path], 'loadStore')
  return {
    get: (key) => step(['get', key], 'get', fake.store[key]),
    set: async (key, value) => {
      await step(['set', key, value], 'set')
      fake.store[key] = value
    },
    save: async () => {
      await step(['save'], 'save')
      fake.saved = { ...fake.store }
    },
  }
})

// The next answer of the dialogs comes from `fake.dialogs` (a path, or null for cancel).
export const openDialog = vi.fn((options) => step(['openDialog', options], 'openDialog', fake.dialogs.shift() ?? null))
export const saveDialog = vi.fn((options) => step(['saveDialog', options], 'saveDialog', fake.dialogs.shift() ?? null))

export const listen = vi.fn(async () => () => {})
export const isPermissionGranted = vi.fn(async () => true)
export const requestPermission = vi.fn(async () => 'granted')
export const sendNotification = vi.fn(async () => {})

// Lets every queued answer arrive, also the slow ones.
export async function settle() {
  for (let i = 0; i < 30; i++) await new Promise((resolve) => setTimeout(resolve, 2))
}

// The commands sent through invoke, without the store steps and dialogs.
export const commands = () => fake.log.filter(([name]) => !['loadStore', 'get', 'set', 'save', 'openDialog', 'saveDialog'].includes(name))
