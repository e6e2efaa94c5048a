// The export file and the preview table's texts. `nameOf` looks a tag id up (tagNameOf).
import { formatDate, minuteToTime, parseDateNoon } from './state.js'

// Every calendar date from start to end, both included, ascending.
export function datesBetween(start, end) {
  const dates = []
  const last = parseDateNoon(end)
  for (let day = parseDateNoon(start); day <= last; day.setDate(day.getDate() + 1)) {
    dates.push(formatDate(day))
  }
  return dates
}

// The events of the chosen main tags, in the order they came.
export function eventsOfMainTags(events, mainTagIds) {
  const chosen = new Set(mainTagIds)
  return events.filter((event) => chosen.has(event.main_tag_id))
}

// JSON array of the events with their tag names and clock times, two-space indented.
export function exportFileText(events, nameOf) {
  const records = events.map((event) => ({
    id: event.id,
    date: event.date,
    start_minute: event.start_minute,
    end_minute: event.end_minute,
    main_tag_id: event.main_tag_id,
    sub_tag_id: event.sub_tag_id ?? null,
    content: event.content,
    main_tag_name: nameOf(event.main_tag_id),
    sub_tag_name: nameOf(event.sub_tag_id),
    start_time_str: minuteToTime(event.start_minute),
    end_time_str: minuteToTime(event.end_minute),
  }))
  return JSON.stringify(records, null, 2)
}

// One line of a table cell: "HH:MM-HH:MM", the sub tag's name, the note on one line.
export function cellLine(event, nameOf) {
  let line = `${minuteToTime(event.start_minute)}-${minuteToTime(event.end_minute)}`
  const subName = nameOf(event.sub_tag_id)
  if (subName) line += ` ${subName}`
  const content = event.content ?? ''
  if (content) line += ` ${content.replaceAll('\n', ' ')}`
  return line
}

// date -> main tag id -> cell text; every date of `dates` has an entry.
export function buildCells(dates, events, mainTagIds, nameOf) {
  const cells = Object.fromEntries(dates.map((date) => [date, {}]))
  for (const event of eventsOfMainTags(events, mainTagIds)) {
    const row = (cells[event.date] ??= {})
    const line = cellLine(event, nameOf)
    const cell = row[event.main_tag_id]
    row[event.main_tag_id] = cell ? `${cell}\n${line}` : line
  }
  return cells
}

// A cell holding a line feed, a tab or a double quote is quoted, its quotes doubled.
export function quoteCell(text) {
  return /[\n\t"]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text
}

const cellOf = (cells, date, id) => cells[date]?.[id] ?? ''

// Header line and one line per row, tab-separated; every line ends with a line feed.
export function tableText(rows, mainTagIds, cells, nameOf) {
  const lines = [['日期', ...mainTagIds.map(nameOf)].join('\t')]
  for (const date of rows) {
    lines.push([date, ...mainTagIds.map((id) => quoteCell(cellOf(cells, date, id)))].join('\t'))
  }
  return lines.map((line) => `${line}\n`).join('')
}

// One column's values in row order, without header and without a final line feed.
export function columnText(rows, key, cells) {
  const values = key === 'date' ? rows : rows.map((date) => quoteCell(cellOf(cells, date, key)))
  return values.join('\n')
}
