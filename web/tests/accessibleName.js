// The accessible name of a control, by the rules that matter for this page's markup: an
// aria-labelledby, an aria-label, a label tied by for= or wrapping the control, the text
// content of a button, and the title as the last resort. Placeholders do not count.
export function accessibleName(element) {
  const byIds = element.getAttribute('aria-labelledby')
  if (byIds) {
    return byIds
      .split(/\s+/)
      .map((id) => element.ownerDocument.getElementById(id)?.textContent ?? '')
      .join(' ')
      .trim()
  }
  const label = element.getAttribute('aria-label')?.trim()
  if (label) return label
  if (element.matches('input, textarea, select')) {
    const tied = element.id ? element.ownerDocument.querySelector(`label[for="${element.id}"]`) : null
    const text = (tied ?? element.closest('label'))?.textContent.trim()
    if (text) return text
  } else {
    const text = element.textContent.trim()
    if (text) return text
  }
  return element.getAttribute('title')?.trim() ?? ''
}
