import { onScopeDispose, watch } from 'vue'
import { currentMinute, logicalMinuteOf, logicalToday, selectedDate } from '../state.js'

const minuteMs = 60000

// Keeps currentMinute on the present logical minute while the day on view is the logical
// today, and at -1 on any other day. The first tick runs now, the second at the next whole
// minute, then one every 60 s; a change of the day on view ticks at once. The timers go with
// the scope that started the clock.
export function useMinuteClock() {
  function tick() {
    const now = new Date()
    currentMinute.value = logicalToday(now) === selectedDate.value ? logicalMinuteOf(now) : -1
  }

  let repeatTimer = null
  tick()
  const now = new Date()
  const untilNextMinute = minuteMs - (now.getSeconds() * 1000 + now.getMilliseconds())
  let alignTimer = setTimeout(() => {
    alignTimer = null
    tick()
    repeatTimer = setInterval(tick, minuteMs)
  }, untilNextMinute)
  watch(selectedDate, tick)

  onScopeDispose(() => {
    clearTimeout(alignTimer)
    clearInterval(repeatTimer)
  })
  return { tick }
}
