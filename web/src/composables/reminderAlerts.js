import { watch } from 'vue'
import { isPermissionGranted, requestPermission, sendNotification } from '../native.js'
import { dayReminders, showToast } from '../state.js'
import { startQuietly } from '../startQuietly.js'

// Announces the open reminders of each new minute of the logical today (minute, a ref; -1 on
// another day): a toast each, and a desktop notification each when notifications are
// permitted (asked for once per minute with reminders due). A minute is looked at once, also
// when the day on view changes away and back within it. Stops with its scope.
export function useReminderAlerts(minute) {
  let lastCheckedMinute = -1

  async function check(now) {
    if (now < 0 || now === lastCheckedMinute) return
    lastCheckedMinute = now
    const due = dayReminders.value.filter((reminder) => !reminder.is_completed && reminder.minute === now)
    if (due.length === 0) return

    let permitted
    try {
      permitted = await isPermissionGranted()
      if (!permitted) permitted = (await requestPermission()) === 'granted'
    } catch {
      return
    }
    for (const reminder of due) {
      showToast('⏰ 提醒: ' + reminder.content)
      if (permitted) startQuietly(() => sendNotification({ title: '岚栖 提醒', body: reminder.content }))
    }
  }

  watch(minute, check, { immediate: true, flush: 'sync' })
}
