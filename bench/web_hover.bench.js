// The hover update of the day timeline with a full day of shots (2,880: one every 30 s), in
// happy-dom: one animation frame of the pointer rules and the re-render that follows it.
// Run from web/ (the page's packages live there):
//
//     npx vitest bench --run --root .. --config web/vite.config.js web_hover
import { bench, describe, vi } from 'vitest'

vi.mock('../web/src/native.js', () => import('../web/tests/fakeNative.js'))

import * as state from '../web/src/state.js'
import { nearestShot } from '../web/src/timeline.js'
import { fake, frames, loadShots, mountTimeline, resetAll } from '../web/tests/timeline.fixture.js'

const pad2 = (n) => String(n).padStart(2, '0')
const shots = Array.from({ length: 2880 }, (_, i) => {
  const clock = (3 * 3600 + i * 30) % 86400
  const time = `${pad2(Math.floor(clock / 3600))}:${pad2(Math.floor(clock / 60) % 60)}:${pad2(clock % 60)}`
  return { isNextDay: clock < 3 * 3600, path: `/shots/${i}.jpg`, time }
})

resetAll()
const { wrapper, container } = mountTimeline()
await loadShots(wrapper, shots)
const plainShots = Array.from(state.timelineItems.value)

// One pointer move and the frame it asks for, up to the patched DOM (the image answer is
// immediate here, so a new shot's image is on view as well).
async function hover(minute) {
  fake.log.length = 0
  container.dispatchEvent(new MouseEvent('mousemove', { clientY: 100 + minute * state.timelineZoom.value }))
  frames.run()
  await wrapper.vm.$nextTick()
  await Promise.resolve()
  await wrapper.vm.$nextTick()
}

let step = 0
describe(`hover update, ${state.timelineItems.value.length} shots`, () => {
  bench('frame over the shot already on view', async () => {
    step ^= 1
    await hover(700 + step * 0.2) // both positions are nearest to the same shot
  })

  bench('frame over a new shot (preview, marks and image change)', async () => {
    step = (step + 1) % 1000
    await hover(200 + step)
  })

  bench('nearest-shot search alone', () => {
    step = (step + 7) % 1440
    nearestShot(plainShots, step)
  })
})
