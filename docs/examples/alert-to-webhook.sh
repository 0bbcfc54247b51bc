#!/bin/sh
# An alert command for Kestrin: posts the alert (one JSON object on standard input) to a chat's incoming
# webhook. Install it root-owned, e.g. /usr/local/bin/alert-to-webhook, set WEBHOOK_URL below, and name it in
# /etc/kestrin/Alerts.conf: {"command": "/usr/local/bin/alert-to-webhook"}
set -eu
WEBHOOK_URL="https://chat.example.com/hooks/REPLACE-ME"
exec curl --silent --show-error --fail --max-time 8 \
    --header 'Content-Type: application/json' --data-binary @- "$WEBHOOK_URL"
