// Rules of the reminder dialog that do not draw anything.
import { isReminderOverdue, logicalMinuteOf } from './state.js'

const defaultLeadMs = 10 * 60000

// Ten minutes from now, cut to the whole minute, as a logical minute. At 02:55 it is 03:05,
// the first minutes of the day on view, whatever that day is.
export function defaultReminderMinute(now = new Date()) {
  return logicalMinuteOf(new Date(now.getTime() + defaultLeadMs))
}

// The three groups of the day on view, each in list order. Overdue and upcoming follow the
// rule of the bell dot: an open reminder is overdue on a day before the logical today, or on
// the logical today once its minute has passed; every other open one is upcoming.
export function groupReminders(reminders) {
  const groups = { overdue: [], upcoming: [], completed: [] }
  if (!Array.isArray(reminders)) return groups
  for (const reminder of reminders) {
    if (reminder.is_completed) groups.completed.push(reminder)
    else if (isReminderOverdue(reminder)) groups.overdue.push(reminder)
    else groups.upcoming.push(reminder)
  }
  return groups
}
