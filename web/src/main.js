import { createApp } from 'vue'
import './style.css'
import App from './App.vue'
import { installHoverTexts } from './hoverText.js'

installHoverTexts()
createApp(App).mount('#app')
