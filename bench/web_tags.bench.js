// The page with many tags, in happy-dom: a range change on the statistics dashboard (17,892
// events over the range) and the start of the page with 2,000 events on the day, each at
// 100, 1,000 and 10,000 tags. The tag lookups should keep the 10,000-tag figures within 2x of
// the 100-tag ones. Run from web/ (the page's packages live there):
//
//     npx vitest bench --run --root .. --config web/vite.config.js web_tags
import { bench, describe, vi } from 'vitest'
import { flushPromises, mount } from '../web/tests/mounting.js'

vi.mock('../web/src/native.js', () => import('../web/tests/fakeNative.js'))

import * as state from '../web/src/state.js'
import * as dash from '../web/src/dashboardState.js'
import { fake, resetFake } from '../web/tests/fakeNative.js'
import App from '../web/src/App.vue'
import StatsDashboard from '../web/src/components/StatsDashboard.vue'

const colors = ['#007AFF', '#34C759', '#FF9500', '#FF3B30', '#AF52DE', '#5856D6']
const pad2 = (n) => String(n).padStart(2, '0')

// A main tag every ten, each with nine sub-tags after it.
function tagsOf(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    name: `标签 ${i + 1}`,
    parent_id: i % 10 === 0 ? null : i - (i % 10) + 1,
    color: colors[i % colors.length],
  }))
}

// Events spread over the days from 2026-12-01. Whatever the size of the list, they use ten
// main tags and their sub-tags, spread over the whole list: the same rows on view, found
// anywhere in the list.
function eventsOf(count, tagCount, days) {
  return Array.from({ length: count }, (_, i) => {
    const main = Math.floor(((i % 10) * tagCount) / 100) * 10 + 1
    const sub = main + 1 + (i % 9)
    const start = (i * 37) % 1380
    return {
      id: i + 1,
      date: `2026-12-${pad2(1 + (i % days))}`,
      start_minute: start,
      end_minute: start + 30,
      main_tag_id: main,
      sub_tag_id: sub <= tagCount ? sub : null,
      content: '',
    }
  })
}

for (const tagCount of [100, 1000, 10000]) {
  const tags = tagsOf(tagCount)
  const ranges = [eventsOf(17892, tagCount, 30), eventsOf(17892, tagCount, 29)]
  const dayEvents = eventsOf(2000, tagCount, 1)
  let dashboard = null
  let flip = 0

  describe(`${tagCount} tags`, () => {
    bench(
      'dashboard range change, 17,892 events',
      async () => {
        flip ^= 1
        dash.rangeEvents.value = ranges[flip]
        await flushPromises()
      },
      {
        setup: async () => {
          resetFake()
          state.pageState.reset()
          state.tagList.value = tags
          dashboard = mount(StatsDashboard, { attachTo: document.body })
          await flushPromises()
        },
        teardown: () => {
          dashboard?.unmount()
          document.body.innerHTML = ''
        },
        time: 2000,
        iterations: 3,
      },
    )

    bench(
      'start with 2,000 events on the day',
      async () => {
        resetFake()
        state.pageState.reset()
        fake.store = { savePath: '/shots', dbPath: '/journal.db' }
        fake.answers = {
          get_pause_state: false,
          get_timeline: [],
          get_tags: tags,
          get_events: dayEvents.map((event) => ({ ...event, date: state.selectedDate.value })),
          get_reminders: [],
          get_events_range: [],
        }
        const app = mount(App, { attachTo: document.body })
        for (let i = 0; i < 50 && !app.find('[data-testid="main-layout"]').exists(); i++) await flushPromises()
        if (!app.find('[data-testid="main-layout"]').exists()) throw new Error('the main layout was not drawn')
        app.unmount()
        document.body.innerHTML = ''
      },
      { time: 2000, iterations: 3 },
    )
  })
}
