// The stand-in for the native module of the timeline and planner tests. It imports nothing
// of the page, so the module mock can load it while the page's modules are being loaded.
import { vi } from 'vitest'

// answers[name]: a value, or a function of the arguments (it may throw the error text or
// return a promise). Every call is recorded in calls as [name, args].
export const native = { answers: {}, calls: [] }

export const nativeMock = {
  invoke: vi.fn(async (name, args = {}) => {
    native.calls.push([name, JSON.parse(JSON.stringify(args))])
    const answer = native.answers[name]
    return typeof answer === 'function' ? answer(args) : answer
  }),
}

