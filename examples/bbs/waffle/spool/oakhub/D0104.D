From oakhub!karl Sat Mar  9 08:07:02 1996 remote from oakhub
From: Karl Moser <karl@oakhub.uucp>
To: farhost!fred
Subject: Parts list

Fred, the parts list goes out with the next post.
