// Hover texts of the page's named controls, drawn by the page itself. The web view's own
// tooltip for a title stays on screen after its element has gone (a dialog closed under the
// pointer) until the pointer moves again; the page's own goes with its element.
const showAfterMs = 500
const gap = 6

function placeBubble(bubble, anchor) {
  const box = anchor.getBoundingClientRect()
  const width = bubble.offsetWidth
  const height = bubble.offsetHeight
  const left = Math.min(Math.max(0, box.left + box.width / 2 - width / 2), Math.max(0, innerWidth - width))
  const below = box.bottom + gap
  const top = below + height <= innerHeight ? below : Math.max(0, box.top - gap - height)
  bubble.style.left = `${left}px`
  bubble.style.top = `${top}px`
}

function makeBubble(text) {
  const bubble = document.createElement('div')
  bubble.dataset.testid = 'hover-text'
  bubble.setAttribute('aria-hidden', 'true')
  bubble.textContent = text
  Object.assign(bubble.style, {
    position: 'fixed',
    zIndex: '400',
    pointerEvents: 'none',
    maxWidth: '20rem',
    padding: '0.25rem 0.5rem',
    borderRadius: '0.375rem',
    background: '#1d1d1fe6',
    color: '#fff',
    fontSize: '12px',
    lineHeight: '1.4',
    whiteSpace: 'pre-line',
  })
  return bubble
}

// Takes a control's title over: the text moves to data-hover-text (and names the control
// when nothing else does), so the web view has no tooltip of its own to leave behind.
function takeTitle(element) {
  const title = element.getAttribute('title')
  if (title === null) return
  element.removeAttribute('title')
  element.dataset.hoverText = title
  if (!element.hasAttribute('aria-label')) element.setAttribute('aria-label', title)
}

export function installHoverTexts(target = document) {
  let anchor = null
  let timer = null
  let bubble = null

  // Watches the document only while a control is hovered: the element going (its dialog
  // closed), or its text changing.
  const observer = new MutationObserver(() => {
    if (!anchor) return
    if (!anchor.isConnected) hide()
    else if (anchor.hasAttribute('title')) {
      takeTitle(anchor)
      if (bubble) bubble.textContent = anchor.dataset.hoverText
    }
  })

  function hide() {
    clearTimeout(timer)
    timer = null
    if (anchor) observer.disconnect()
    anchor = null
    bubble?.remove()
    bubble = null
  }

  function show() {
    timer = null
    if (!anchor?.isConnected) return hide()
    bubble = makeBubble(anchor.dataset.hoverText)
    document.body.append(bubble)
    placeBubble(bubble, anchor)
  }

  function onOver(event) {
    const element = /** @type {HTMLElement | null} */ (
      event.target instanceof Element ? event.target.closest('[title], [data-hover-text]') : null
    )
    if (element) takeTitle(element)
    if (element === anchor) return
    hide()
    if (!element || !element.dataset.hoverText) return
    anchor = element
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] })
    timer = setTimeout(show, showAfterMs)
  }
  function onOut(event) {
    if (anchor && !anchor.contains(/** @type {Node | null} */ (event.relatedTarget))) hide()
  }
  const hidingEvents = ['mousedown', 'keydown', 'wheel']
  target.addEventListener('mouseover', onOver)
  target.addEventListener('mouseout', onOut)
  for (const name of hidingEvents) target.addEventListener(name, hide, true)
  // Takes the hover texts off again.
  return () => {
    hide()
    target.removeEventListener('mouseover', onOver)
    target.removeEventListener('mouseout', onOut)
    for (const name of hidingEvents) target.removeEventListener(name, hide, true)
  }
}
