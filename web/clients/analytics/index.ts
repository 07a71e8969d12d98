export { initAnalytics, trackEvent, identifyUser, trackPageView, type AnalyticsProperties } from "./analytics";
export { PostHogProvider } from "./PostHogProvider";
