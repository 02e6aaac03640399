-- wrk: POST the body in WRK_BODY (a relay call, or a frame for the unit) as JSON.
wrk.method = "POST"
wrk.body = os.getenv("WRK_BODY")
wrk.headers["Content-Type"] = "application/json"
