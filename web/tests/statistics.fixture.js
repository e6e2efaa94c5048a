// An event as get_events_range delivers it; the statistics read only these members.
export const ev = (date, start, end, main, sub = null) => ({
  id: 0,
  date,
  start_minute: start,
  end_minute: end,
  main_tag_id: main,
  sub_tag_id: sub,
  content: '',
})
