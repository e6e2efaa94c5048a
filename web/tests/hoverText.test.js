import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installHoverTexts } from '../src/hoverText.js'

const bubble = () => document.querySelector('[data-testid="hover-text"]')
const over = (element) => element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))
const settle = () => new Promise((resolve) => queueMicrotask(resolve))

describe('hover texts', () => {
  let uninstall
  beforeEach(() => {
    vi.useFakeTimers()
    document.body.innerHTML = '<div id="dialog"><button id="close" title="关闭"><svg></svg></button></div><button id="named" aria-label="设置" title="设置"></button>'
    uninstall = installHoverTexts(document.body)
  })
  afterEach(() => {
    uninstall()
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  it('takes the title over, shows the text after a pause and keeps the control named', async () => {
    const close = document.getElementById('close')
    over(close.querySelector('svg'))
    expect(close.hasAttribute('title')).toBe(false)
    expect([close.dataset.hoverText, close.getAttribute('aria-label')]).toEqual(['关闭', '关闭'])
    expect(bubble()).toBeNull()
    await vi.advanceTimersByTimeAsync(500)
    expect(bubble()?.textContent).toBe('关闭')
  })

  it('goes with its element, on a press and when the pointer leaves', async () => {
    const close = document.getElementById('close')
    over(close)
    await vi.advanceTimersByTimeAsync(500)
    document.getElementById('dialog').remove()
    await settle()
    expect(bubble()).toBeNull()

    const named = document.getElementById('named')
    over(named)
    await vi.advanceTimersByTimeAsync(500)
    named.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(bubble()).toBeNull()

    over(named.parentElement)
    over(named)
    await vi.advanceTimersByTimeAsync(500)
    named.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }))
    expect(bubble()).toBeNull()
  })

  it('shows nothing for an element that went before the pause was over', async () => {
    const close = document.getElementById('close')
    over(close)
    close.remove()
    await vi.advanceTimersByTimeAsync(500)
    expect(bubble()).toBeNull()
  })
})
