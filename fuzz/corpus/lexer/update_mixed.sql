UPDATE [My Table] SET `select`=1.5E+3, b=.5 -- comment
/* block
 comment */ WHERE a<>b OR c||d >= 12 AND t.x<=1e-5