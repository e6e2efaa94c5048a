import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke, listen, loadStore, openDialog, saveDialog, sendNotification } from '../src/native.js'

// A stand-in for the transport the native shell injects; it records calls and answers
// them the way the shell does.
function installTransport(answer) {
  const calls = []
  const listeners = new Map()
  globalThis.__QUENLORY__ = {
    invoke: vi.fn((name, args) => {
      calls.push([name, args])
      return answer(name, args)
    }),
    listen: vi.fn((event, handler) => {
      listeners.set(event, handler)
      return () => listeners.delete(event)
    }),
  }
  return { calls, listeners }
}

describe('native module', () => {
  afterEach(() => {
    delete globalThis.__QUENLORY__
  })

  it('invoke passes the name and arguments, with an empty object by default', async () => {
    const { calls } = installTransport(() => Promise.resolve(true))
    await expect(invoke('get_pause_state')).resolves.toBe(true)
    await invoke('get_events', { date: '2026-12-21' })
    expect(calls).toEqual([
      ['get_pause_state', {}],
      ['get_events', { date: '2026-12-21' }],
    ])
  })

  it('invoke rejects with the error text itself', async () => {
    installTransport(() => Promise.reject('Database path not set'))
    await expect(invoke('get_tags')).rejects.toBe('Database path not set')
  })

  it('invoke rejects with a text when there is no transport', async () => {
    await expect(invoke('get_tags')).rejects.toBe('native bridge unavailable')
  })

  it('listen resolves to a function that ends the subscription', async () => {
    const { listeners } = installTransport(() => Promise.resolve(null))
    const seen = []
    const unlisten = await listen('pause-state-changed', (event) => seen.push(event.payload))
    listeners.get('pause-state-changed')({ event: 'pause-state-changed', payload: true })
    expect(seen).toEqual([true])
    unlisten()
    expect(listeners.has('pause-state-changed')).toBe(false)
  })

  describe('facilities', () => {
    let calls
    beforeEach(() => {
      ;({ calls } = installTransport((name, args) => {
        if (name === 'plugin:store|get')
          return Promise.resolve(args.key === 'savePath' ? { exists: true, value: '/shots' } : { exists: false, value: null })
        return Promise.resolve(null)
      }))
    })

    it('the store reads a missing key as undefined and writes through its file name', async () => {
      const store = await loadStore('config.json')
      expect(await store.get('savePath')).toBe('/shots')
      expect(await store.get('theme')).toBeUndefined()
      await store.set('theme', 'dark')
      await store.save()
      expect(calls).toEqual([
        ['plugin:store|load', { path: 'config.json' }],
        ['plugin:store|get', { path: 'config.json', key: 'savePath' }],
        ['plugin:store|get', { path: 'config.json', key: 'theme' }],
        ['plugin:store|set', { path: 'config.json', key: 'theme', value: 'dark' }],
        ['plugin:store|save', { path: 'config.json' }],
      ])
    })

    it('dialogs and notifications go to their facilities', async () => {
      await openDialog({ directory: true })
      await saveDialog({ filters: [{ name: 'JSON', extensions: ['json'] }], defaultPath: 'a.json' })
      await sendNotification({ title: '岚栖 提醒', body: '喝水' })
      expect(calls).toEqual([
        ['plugin:dialog|open', { options: { directory: true } }],
        ['plugin:dialog|save', { options: { filters: [{ name: 'JSON', extensions: ['json'] }], defaultPath: 'a.json' } }],
        ['plugin:notification|notify', { title: '岚栖 提醒', body: '喝水' }],
      ])
    })
  })
})
