import { onScopeDispose, ref } from 'vue'

// Dragging an edge to resize: start(press, drag) follows the pointer over the whole document
// until the button is let go, setting drag.sizes[drag.key] to drag.size plus the distance
// moved from drag.position (clientX for a 'column', clientY for a 'row'), never below
// drag.minimum. The document listens only while the button is held, and a drag still going
// when the scope that started it goes away leaves no listeners behind.
export function useEdgeDrag() {
  const isDragging = ref(false)
  let drag = null

  function onMove(event) {
    if (!isDragging.value || !drag) return
    const position = drag.kind === 'column' ? event.clientX : event.clientY
    const size = Math.max(drag.minimum, drag.size + (position - drag.position))
    drag.sizes.value = { ...drag.sizes.value, [drag.key]: size }
  }

  function stop() {
    isDragging.value = false
    drag = null
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', stop)
  }

  function start(event, next) {
    event.preventDefault()
    drag = next
    isDragging.value = true
    document.addEventListener('mousemove', onMove)
    document.addEventListener('mouseup', stop)
  }

  onScopeDispose(stop)
  return { isDragging, start }
}
