// The one stand-in for the native module in the page's tests (the native half is not there in
// a component test; the desktop tests run the page against the real one). Load it with
//   vi.mock('../src/native.js', () => import('./fakeNative.js'))
// It imports nothing of the page, so the module mock can load it while the page loads.
//
// Every command, store step, dialog and subscription is written to `fake.log` in the order
// the page makes it: [name, args] (args as they would cross the bridge, {} when none),
// ['loadStore', path], ['get', key], ['set', key, value], ['save'], ['openDialog', options],
// ['saveDialog', options], ['listen', event], ['unlisten', event].
import { vi } from 'vitest'

const blank = () => ({
  log: [],
  // answers[name]: a value, or a function of the arguments (it may throw the error text or
  // return a promise); a command without one answers null
  answers: {},
  // refusals[name]: the error text a command or store step (loadStore, get, set, save) rejects with
  refusals: {},
  // the settings store in memory; `save` copies it to `saved`, as the store does with its file
  store: {},
  saved: null,
  // the next answers of the file dialogs: a path, or null for cancel
  dialogs: [],
  // the handler of each subscribed native event
  handlers: {},
  permission: { granted: true, requested: 'granted' },
  // false, true (each answer 1 ms later) or a function of the entry giving its delay in ms
  slow: false,
  // steps made while another one was unanswered
  overlaps: [],
  pending: 0,
})

export const fake = blank()

export function resetFake() {
  Object.assign(fake, blank())
}

// Answers one step: later when `slow` says so, refused when a refusal is set.
async function step(entry, name, value) {
  fake.log.push(entry)
  if (fake.pending > 0) fake.overlaps.push(entry)
  fake.pending += 1
  try {
    const delay = typeof fake.slow === 'function' ? fake.slow(entry) : fake.slow ? 1 : 0
    if (delay) await new Promise((resolve) => setTimeout(resolve, delay))
  } finally {
    fake.pending -= 1
  }
  if (name in fake.refusals) throw fake.refusals[name]
  return typeof value === 'function' ? value() : value
}

export const invoke = vi.fn(async (name, args = {}) => {
  const answer = fake.answers[name]
  const value = typeof answer === 'function' ? () => answer(args) : answer ?? null
  return step([name, JSON.parse(JSON.stringify(args))], name, value)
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

export const openDialog = vi.fn((options) => step(['openDialog', options], 'openDialog', fake.dialogs.shift() ?? null))
export const saveDialog = vi.fn((options) => step(['saveDialog', options], 'saveDialog', fake.dialogs.shift() ?? null))

export const listen = vi.fn(async (event, handler) => {
  fake.log.push(['listen', event])
  fake.handlers[event] = handler
  return () => fake.log.push(['unlisten', event])
})

export const isPermissionGranted = vi.fn(async () => fake.permission.granted)
export const requestPermission = vi.fn(async () => fake.permission.requested)
export const sendNotification = vi.fn(async () => {})

// Puts the page on a fake clock (the timers and Date), at `now` when given.
export function useFakeClock(now) {
  vi.useFakeTimers(now === undefined ? {} : { now })
}

// Lets every queued answer arrive, the slow ones too, by running the fake clock on a
// millisecond at a time with the promises flushed in between.
export async function settle() {
  for (let i = 0; i < 100; i++) await vi.advanceTimersByTimeAsync(1)
}

const storeSteps = ['loadStore', 'get', 'set', 'save', 'openDialog', 'saveDialog', 'listen', 'unlisten']

// The commands sent through invoke, without the store steps, dialogs and subscriptions.
export const commands = () => fake.log.filter(([name]) => !storeSteps.includes(name))

// The arguments of every call of one command.
export const callsOf = (name) => fake.log.filter(([called]) => called === name).map(([, args]) => args)
