// Pure geometry and rules of the day timeline and its planner. Nothing here touches the
// page state or the DOM, so every rule is testable as a table.
import { markRaw } from 'vue'
import { dayStartOffset, minutesPerDay } from './days.js'

export const minZoom = 0.5
export const maxZoom = 15
export const zoomStep = 0.2
export const imageUrlPrefix = 'data:image/jpeg;base64,'

// Logical minute of a shot's clock text "HH:MM:SS" (or "HH:MM"), fractional; shots from the
// next calendar day's folder lie one day further on.
export function shotTimeToMinute(time, isNextDay = false) {
  const [hours = 0, minutes = 0, seconds = 0] = String(time).split(':').map(Number)
  return hours * 60 + minutes + seconds / 60 + (isNextDay ? minutesPerDay : 0) - dayStartOffset
}

// The shots of a get_timeline answer with their logical minutes. An entry that the previous
// list holds at the same place, unchanged, is taken over as it is, so a reload after a
// capture makes one new entry, not a day of them. The entries are never changed in place,
// so they stay out of the reactivity system.
export function withLogicalMinutes(answer, previous = []) {
  return answer.map((item, index) => {
    const known = previous[index]
    if (known && known.path === item.path && known.time === item.time && known.isNextDay === item.isNextDay) return known
    return markRaw({ ...item, logical_minute: shotTimeToMinute(item.time, item.isNextDay) })
  })
}

// Whole logical minute of the clock text of the hover line; texts before "03:00" belong to
// the next calendar day.
export function hoverTimeToMinute(text) {
  return shotTimeToMinute(text, text < '03:00')
}

// The shot nearest to a minute in one pass; of two equally near shots the earlier one in
// list order wins. Null without shots.
export function nearestShot(items, minute) {
  let best = null
  let bestDistance = Infinity
  for (let i = 0; i < items.length; i++) {
    const distance = Math.abs(items[i].logical_minute - minute)
    if (distance < bestDistance) {
      best = items[i]
      bestDistance = distance
    }
  }
  return best
}

// Whole logical minute under a pointer at window position clientY, for a container whose top
// edge is at containerTop and which is scrolled by scrollTop.
export function pointerMinute(clientY, containerTop, scrollTop, zoom) {
  return Math.floor((clientY - containerTop + scrollTop) / zoom)
}

export function isDayMinute(minute) {
  return minute >= 0 && minute < minutesPerDay
}

// One wheel step: towards the top (delta 0 or less) zooms in, towards the bottom zooms out.
export function nextZoom(zoom, deltaY) {
  const stepped = deltaY <= 0 ? zoom + zoomStep : zoom - zoomStep
  return Math.min(maxZoom, Math.max(minZoom, stepped))
}

// Scroll offset after a zoom that keeps the point of the day under the pointer in place;
// offset is the pointer's distance below the container's top edge.
export function zoomedScrollTop(offset, scrollTop, oldZoom, newZoom) {
  const position = offset + scrollTop
  return (position / (minutesPerDay * oldZoom)) * (minutesPerDay * newZoom) - offset
}

// Scroll offset that centres a logical minute in a container of the given visible height.
export function centredScrollTop(minute, zoom, visibleHeight) {
  return Math.max(0, minute * zoom - visibleHeight / 2)
}

// What a release of a selection from start to end means: a span of at least one minute is
// a drag ({ lower, upper }); anything shorter is a click at lower.
export function releaseOutcome(start, end) {
  const lower = Math.min(start, end)
  const upper = Math.max(start, end)
  return upper - lower >= 1 ? { kind: 'drag', lower, upper } : { kind: 'click', lower }
}

// The quick add's proposal: from the end of the day's last event up to now on the logical
// today (currentMinute 0 or more), else up to the next half hour, never past the day's end.
export function quickAddSpan(events, currentMinute) {
  const maxEnd = events.reduce((largest, event) => Math.max(largest, event.end_minute), 0)
  const end = currentMinute >= 0 ? currentMinute : Math.min(maxEnd + 30, minutesPerDay - 1)
  return { start: Math.min(maxEnd, end), end }
}

// Hour lines of the day box: k = 0 … 23 at minute 60k; every line but the first (03:00) is
// labelled with its clock hour.
export const hourLines = Array.from({ length: 24 }, (_, k) => ({
  minute: k * 60,
  label: k === 0 ? null : `${String((k + 3) % 24).padStart(2, '0')}:00`,
}))

// Where a box of the given size goes beside a pointer in a window of the given size: offset
// right of and below the pointer where it fits, else left of (above) it, else as far into
// the window as it goes, so that it never leaves the window while it fits in it.
export const tooltipOffset = 15

function besidePointer(pointer, size, windowSize) {
  const after = pointer + tooltipOffset
  if (after + size <= windowSize) return after
  const before = pointer - tooltipOffset - size
  if (before >= 0) return before
  return Math.max(0, windowSize - size)
}

export function tooltipPosition(x, y, width, height, windowWidth, windowHeight) {
  return { left: besidePointer(x, width, windowWidth), top: besidePointer(y, height, windowHeight) }
}

// Vertical extent of the marks drawn left of the day box, in pixels above and below their
// line; they all sit in the same few pixels left of the box, so a vertical overlap is an
// overlap. An hour label's 10 px text is centred on its line; the now badge begins 0.625rem
// above its line, the hover badge 0.75rem; both are 14 px tall and drawn on a 2 px line
// centred on the minute.
const hourLabelBox = { above: 6, below: 6 }
const nowBadgeBox = { above: 11, below: 3 }
const hoverBadgeBox = { above: 13, below: 1 }

const overlap = (aTop, aBox, bTop, bBox) => aTop - aBox.above < bTop + bBox.below && bTop - bBox.above < aTop + aBox.below

// The now badge gives way where the hover badge would cover it: the hovered time stays
// readable, and the now line itself stays on view.
export function nowBadgeYields(hoverMinute, nowMinute, zoom) {
  if (hoverMinute === null || nowMinute < 0) return false
  return overlap(hoverMinute * zoom, hoverBadgeBox, nowMinute * zoom, nowBadgeBox)
}

// Minutes of the hour labels covered by a badge on view, joined into one text so that a
// hover frame that hides the same labels changes nothing; nowMinute is -1 and hoverMinute
// null when that badge is not drawn.
export function coveredHourLabels(nowMinute, hoverMinute, zoom) {
  const badges = []
  if (nowMinute >= 0 && !nowBadgeYields(hoverMinute, nowMinute, zoom)) badges.push([nowMinute * zoom, nowBadgeBox])
  if (hoverMinute !== null) badges.push([hoverMinute * zoom, hoverBadgeBox])
  return hourLines
    .filter((line) => line.label && badges.some(([top, box]) => overlap(line.minute * zoom, hourLabelBox, top, box)))
    .map((line) => line.minute)
    .join(',')
}
